/*
 * Turns the main window's typed reads and writes into text values of the shared XML store, each
 * under the window's section prefix. It also keeps the bindings that copy the stored properties
 * and the placement between the store and the window's controls. Bindings are collected first
 * through the bind functions and bindPlacement. restoreProperties then pushes stored values into
 * the controls and saveProperties pulls them back, both walking the stored-property table in its
 * order and handling the placement last.
 */
#include "app/settings/FormStorage.h"

#include "app/settings/XmlStorage.h"

#include <stdexcept>

namespace settings {

// Compared after trimming and upper-casing, so " yes", "y" and "True" all read as true; anything
// else, an empty text included, gives nullopt so the caller's default wins.
std::optional<bool> parseBoolean(const QString& text) {
    const QString word = text.trimmed().toUpper();
    if (word == u"TRUE" || word == u"YES" || word == u"Y")
        return true;
    if (word == u"FALSE" || word == u"NO" || word == u"N")
        return false;
    return std::nullopt;
}

// Decimal only, with surrounding blanks allowed: " 42 " gives 42, while "0x2A", "4.2" and a number
// outside int's range give nullopt because toInt reports failure for them.
std::optional<int> parseInteger(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The section gets its trailing backslash here, so formName "MainForm" and path "Flags" meet as
// the key "MainForm\Flags".
TFormStorage::TFormStorage(TXmlStorage& storage, const QString& formName)
    : m_storage(storage), m_section(formName + QLatin1Char('\\')) {}

QString TFormStorage::readString(const QString& path, const QString& defaultValue) const {
    return m_storage.readValue(m_section + path).value_or(defaultValue);
}

bool TFormStorage::readBoolean(const QString& path, bool defaultValue) const {
    const std::optional<QString> text = m_storage.readValue(m_section + path);
    if (!text)
        return defaultValue;
    return parseBoolean(*text).value_or(defaultValue);
}

int TFormStorage::readInteger(const QString& path, int defaultValue) const {
    const std::optional<QString> text = m_storage.readValue(m_section + path);
    if (!text)
        return defaultValue;
    return parseInteger(*text).value_or(defaultValue);
}

void TFormStorage::writeString(const QString& path, const QString& value) {
    m_storage.writeValue(m_section + path, value);
}

// Written as the upper-case words that parseBoolean reads back, so a value survives a write and a
// read unchanged.
void TFormStorage::writeBoolean(const QString& path, bool value) {
    m_storage.writeValue(m_section + path,
                         value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

void TFormStorage::writeInteger(const QString& path, int value) {
    m_storage.writeValue(m_section + path, QString::number(value));
}

// Keeps a pointer to the table's entry rather than the name; restoreProperties and saveProperties
// match bindings to table entries by this pointer.
void TFormStorage::bind(const QString& valueName, TStoredType type,
                        std::function<TStoredValue()> get,
                        std::function<void(const TStoredValue&)> set) {
    const TStoredPropertyDef* def = findStoredProperty(valueName);
    if (!def || def->type != type) {
        throw std::invalid_argument("not a stored property of this type: " +
                                    valueName.toStdString());
    }
    // Binding the same name again replaces the earlier accessors instead of adding a second
    // binding, so each property is restored and saved at most once.
    for (Binding& binding : m_bindings) {
        if (binding.def == def) {
            binding.get = std::move(get);
            binding.set = std::move(set);
            return;
        }
    }
    m_bindings.push_back({def, std::move(get), std::move(set)});
}

void TFormStorage::bindInteger(const QString& valueName, std::function<int()> get,
                               std::function<void(int)> set) {
    // The std::get in the setter cannot throw here: bind has checked that the table gives this
    // property the Integer type, and readStored builds the variant from that table type.
    bind(
        valueName, TStoredType::Integer, [get = std::move(get)] { return TStoredValue(get()); },
        [set = std::move(set)](const TStoredValue& v) { set(std::get<int>(v)); });
}

void TFormStorage::bindBoolean(const QString& valueName, std::function<bool()> get,
                               std::function<void(bool)> set) {
    bind(
        valueName, TStoredType::Boolean, [get = std::move(get)] { return TStoredValue(get()); },
        [set = std::move(set)](const TStoredValue& v) { set(std::get<bool>(v)); });
}

void TFormStorage::bindText(const QString& valueName, std::function<QString()> get,
                            std::function<void(const QString&)> set) {
    bind(
        valueName, TStoredType::Text, [get = std::move(get)] { return TStoredValue(get()); },
        [set = std::move(set)](const TStoredValue& v) { set(std::get<QString>(v)); });
}

void TFormStorage::bindPlacement(std::function<TWindowPlacement()> get,
                                 std::function<void(const TPlacementToApply&)> apply,
                                 std::function<int()> pixelsPerInch) {
    m_getPlacement = std::move(get);
    m_applyPlacement = std::move(apply);
    m_pixelsPerInch = std::move(pixelsPerInch);
}

// The table's built-in value is the default, so a property with nothing stored still gets a value;
// e.g. FoldersPanel_Width with no key reads 240.
TStoredValue TFormStorage::readStored(const TStoredPropertyDef& def) const {
    const QString name = def.valueName.toString();
    switch (def.type) {
    case TStoredType::Integer:
        return readInteger(name, std::get<int>(def.builtIn));
    case TStoredType::Boolean:
        return readBoolean(name, std::get<bool>(def.builtIn));
    case TStoredType::Text:
        // Text leaves the switch and is read by the final return, which also serves as the
        // fallback after the switch.
        break;
    }
    return readString(name, std::get<QString>(def.builtIn));
}

// Picks the write by the type the variant holds, not by the table's type; bindings made through
// bindInteger, bindBoolean and bindText keep the two the same.
void TFormStorage::writeStored(const TStoredPropertyDef& def, const TStoredValue& value) {
    const QString name = def.valueName.toString();
    if (const int* i = std::get_if<int>(&value))
        writeInteger(name, *i);
    else if (const bool* b = std::get_if<bool>(&value))
        writeBoolean(name, *b);
    else
        writeString(name, std::get<QString>(value));
}

// Outer loop over the table, inner over the bindings, so properties are restored in table order
// whatever order they were bound in.
void TFormStorage::restoreProperties() {
    for (const TStoredPropertyDef& def : storedProperties()) {
        for (const Binding& binding : m_bindings) {
            if (binding.def == &def)
                binding.set(readStored(def));
        }
    }
    // Without a resolution callback the stored resolution is used for the comparison, so the saved
    // rectangle always matches and is applied.
    if (m_applyPlacement) {
        if (const std::optional<TWindowPlacement> stored = readWindowPlacement(*this)) {
            const int ppi = m_pixelsPerInch ? m_pixelsPerInch() : stored->pixelsPerInch;
            m_applyPlacement(placementToApply(*stored, ppi));
        }
    }
}

void TFormStorage::saveProperties() {
    for (const TStoredPropertyDef& def : storedProperties()) {
        for (const Binding& binding : m_bindings) {
            if (binding.def == &def)
                writeStored(def, binding.get());
        }
    }
    // Without bindPlacement no placement keys are written, and any left by an earlier run stay as
    // they were.
    if (m_getPlacement)
        writeWindowPlacement(*this, m_getPlacement());
}

} // namespace settings
