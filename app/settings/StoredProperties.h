#pragma once
// The component properties of the main window that are kept between runs, each under
// the value name component + "_" + property, with the value the window shows when
// nothing is stored.

#include <QString>
#include <QStringView>
#include <span>
#include <variant>

namespace settings {

enum class TStoredType { Integer, Boolean, Text };

using TStoredValue = std::variant<int, bool, QString>;

struct TStoredPropertyDef {
    QStringView property;  // component.property, as the window names it
    QStringView valueName; // the key under the window's section
    TStoredType type;
    TStoredValue builtIn;
};

// In the order they are restored.
std::span<const TStoredPropertyDef> storedProperties();

// nullptr for a name that is not a stored property.
const TStoredPropertyDef* findStoredProperty(QStringView valueName);

} // namespace settings
