#pragma once
// The main window's view of the settings: typed values under the window's own
// section ("MainForm\"), the component properties the window keeps between runs,
// and the window's placement.

#include "app/settings/StoredProperties.h"
#include "app/settings/WindowPlacement.h"

#include <QString>
#include <functional>
#include <vector>

namespace settings {

class TXmlStorage;

class TFormStorage {
public:
    // formName is the window's component name; every path below is relative to the
    // section formName + "\".
    TFormStorage(TXmlStorage& storage, const QString& formName);

    QString section() const { return m_section; }

    // A value that is missing, or that does not read as its type, reads as the default.
    QString readString(const QString& path, const QString& defaultValue) const;
    bool readBoolean(const QString& path, bool defaultValue) const;
    int readInteger(const QString& path, int defaultValue) const;
    void writeString(const QString& path, const QString& value);
    void writeBoolean(const QString& path, bool value);
    void writeInteger(const QString& path, int value);

    // Binds one of the stored properties (by its value name, e.g. "FoldersPanel_Width")
    // to the control that shows it. Throws std::invalid_argument for a name that is
    // not a stored property or is bound with the wrong type.
    void bindInteger(const QString& valueName, std::function<int()> get,
                     std::function<void(int)> set);
    void bindBoolean(const QString& valueName, std::function<bool()> get,
                     std::function<void(bool)> set);
    void bindText(const QString& valueName, std::function<QString()> get,
                  std::function<void(const QString&)> set);

    // Binds the window's placement. `get` reports the window as it is now, `apply`
    // receives what to restore, and `pixelsPerInch` the resolution of the screen the
    // window is on (a placement saved at another resolution is not applied).
    void bindPlacement(std::function<TWindowPlacement()> get,
                       std::function<void(const TPlacementToApply&)> apply,
                       std::function<int()> pixelsPerInch);

    // Called by the window just before it is shown: every bound property, in the
    // order of the stored-property table, gets its stored value or its built-in value;
    // then the placement is applied when one was stored.
    void restoreProperties();
    // Called by the window just before it closes: writes every bound property and the
    // placement.
    void saveProperties();

private:
    struct Binding {
        const TStoredPropertyDef* def;
        std::function<TStoredValue()> get;
        std::function<void(const TStoredValue&)> set;
    };
    void bind(const QString& valueName, TStoredType type, std::function<TStoredValue()> get,
              std::function<void(const TStoredValue&)> set);
    TStoredValue readStored(const TStoredPropertyDef& def) const;
    void writeStored(const TStoredPropertyDef& def, const TStoredValue& value);

    TXmlStorage& m_storage;
    QString m_section;
    std::vector<Binding> m_bindings;
    std::function<TWindowPlacement()> m_getPlacement;
    std::function<void(const TPlacementToApply&)> m_applyPlacement;
    std::function<int()> m_pixelsPerInch;
};

// How a stored text reads as a boolean or an integer; nullopt when it does not.
std::optional<bool> parseBoolean(const QString& text);
std::optional<int> parseInteger(const QString& text);

} // namespace settings
