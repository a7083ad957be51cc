#pragma once
// The item fields a search can compare: 40 entries in list order, each standing for
// an Outlook item property, and the ticks that choose which of them make up a
// comparison key. Entries 1 to 3 are the default fields.

#include <QString>
#include <array>
#include <bitset>

namespace twsp {

// How a field's value becomes key text when it is read from the item itself.
enum class FieldValueKind {
    Text,
    Attachments, // the file names of all attachments, joined
    DateTime,    // the user's short date and long time
    Integer,     // signed decimal
    YesNo,       // "-1" for yes, "0" for no
};

struct ContactField {
    const char* caption;  // as the field list shows it
    const char* property; // the Outlook property name, also the fast-mode column name
    FieldValueKind kind;
};

inline constexpr int ContactFieldCount = 40;
// Entries 1 to 3 (positions 0 to 2) are the default fields.
inline constexpr int DefaultFieldCount = 3;

// The entries in list order (position 0 is entry 1).
const std::array<ContactField, ContactFieldCount>& contactFields();

// The ticks of the field list; bit p stands for the entry at position p.
using FieldTicks = std::bitset<ContactFieldCount>;

// Entries 1 to 3 ticked, all others unticked.
FieldTicks defaultFieldTicks();

} // namespace twsp
