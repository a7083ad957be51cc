#pragma once
// The settings file held in memory: a tree of named values under the root element
// "Configuration", addressed by paths of names separated by "\". The file is read
// once, when its name is set, and written once, by flush(), when the window that
// owns the store is gone; in between every read and write goes to memory.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace settings {

// What setFileName() found.
enum class TLoadStatus {
    NoFile,    // no settings file yet: every value reads as its default
    Loaded,    // the whole file was read
    Damaged,   // not well-formed, not a settings file, or nested deeper than a value can
               // lie: what could be read is kept
    Unreadable // exists but cannot be opened: nothing read, and it is never replaced
};

struct TXmlStorageOptions {
    // Called after the new contents are on disk in the temporary file and before it
    // replaces the settings file; lets tests stop the process at the worst moment.
    std::function<void()> beforeReplace;
};

class TXmlStorage {
public:
    explicit TXmlStorage(TXmlStorageOptions options = {});
    ~TXmlStorage();
    TXmlStorage(const TXmlStorage&) = delete;
    TXmlStorage& operator=(const TXmlStorage&) = delete;

    // Sets the file and reads it into memory, replacing what the store held.
    void setFileName(const QString& fileName);
    QString fileName() const { return m_fileName; }
    TLoadStatus loadStatus() const { return m_loadStatus; }

    // True when the file was marked read-only when it was read: every write of the
    // run is then ignored and flush() leaves the file alone.
    bool isReadOnly() const { return m_readOnly; }

    std::optional<QString> readValue(const QString& path) const;
    // A path of more than 32 names is no settings value: it is not stored.
    void writeValue(const QString& path, const QString& value);

    // Writes the whole store to the file, replacing it atomically, creating its
    // folder if needed. A damaged file is first kept beside it as "<name>.bad".
    // Returns false when nothing was written (read-only, no file name, or an I/O error).
    bool flush();

    // The element name a path name is stored under: white space and every character
    // an XML name cannot hold become "_".
    static QString elementName(const QString& name);

private:
    struct Node;

    void load();
    bool keepDamagedCopy() const;

    TXmlStorageOptions m_options;
    QString m_fileName;
    TLoadStatus m_loadStatus = TLoadStatus::NoFile;
    bool m_readOnly = false;
    std::unique_ptr<Node> m_root;
};

} // namespace settings
