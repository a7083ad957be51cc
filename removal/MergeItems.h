#pragma once
// The merge of one duplicate into one item that is kept: every property of the kept
// item's table that is empty there takes the duplicate's value. Values the kept item
// holds are never overwritten. Properties are reached by name, so the merge works on
// any kind of item; which names it walks depends on the kept item's message class.

#include <QString>
#include <QStringList>
#include <span>

namespace outlook {
class Item;
}

namespace twsp {

// The names merged into an item of the given message class, in merge order. The class
// is compared whole and letter case counts: "IPM.Contact.Custom" gets the table of
// any other class.
std::span<const char* const> mergeTableFor(const QString& messageClass);

struct MergeOutcome {
    // The properties written to the target, in order (an empty value written counts).
    QStringList written;
    // Why the merge stopped early; empty when it went through the whole table.
    QString failure;
};

// How much of the duplicate a merge takes.
enum class MergeMode {
    // The table of the kept item's class: each property the kept item lacks.
    Standard,
    // "Merge all values" (contacts): also every other contact property the kept item
    // lacks (birthday, anniversary, nickname, spouse, ...), the categories of both, each
    // further e-mail address and telephone number in the next free slot of its kind (else
    // as a kept line), every kept line of the duplicate that the kept item lacks
    // (a photo, the lines no property holds), and each other text of the duplicate where
    // the kept item has its own (as a kept vCard line; not for the name, subject,
    // file-as name, gender, initials and addresses). Other classes merge as Standard.
    AllValues,
};

// Merges `source` into `target` in memory; the caller saves the target. The first
// read or write that fails ends the merge of this pair: what was written before it
// stays written. Never throws. In both modes a value copied brings the duplicate's
// kept vCard lines for it (its parameters: types, preference, group and label).
MergeOutcome MergeItems(outlook::Item& target, const outlook::Item& source,
                        MergeMode mode = MergeMode::Standard);

} // namespace twsp
