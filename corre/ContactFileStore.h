#pragma once
// A store that stands for one vCard file (store kind kContactFileStoreKind): its
// "Contacts" folder holds the file's cards. The store's own file is a cache in the
// profile folder; the vCard file is the truth. Loading the store (when its folders are
// first asked for) reads the file into the folder anew; every change of an item of the
// store writes the folder's cards back to the file whole (BackedContactFile: the former
// file kept as "<file>~", replaced in one step). A change is refused, before anything
// is changed, when the file changed on disk since it was read or last written.

#include "BackedContactFile.h"
#include "corre/StoreFile.h"

#include <QString>

namespace corre {

class ContactFileStore {
public:
    explicit ContactFileStore(const QString& contactFile) : file_(contactFile) {}

    // "<profile>/Contact Files/<hash of the file's absolute path>.sqlite"
    static QString cachePath(const QString& profileFolder, const QString& contactFile);
    // The name of the folder that holds the cards.
    static QString folderName() { return QStringLiteral("Contacts"); }

    // Reads the file and makes the folder hold its cards (and nothing else). Throws
    // outlook::Error when the file cannot be read or holds no card.
    void load(StoreFile& store);
    bool loaded() const { return loaded_; }

    // Throws outlook::Error unless the store is loaded and the file is as it was read or
    // last written: called before each change of the store.
    void requireUnchanged() const;
    // Writes the folder's cards back to the file; throws outlook::Error when it cannot.
    void writeBack(StoreFile& store);

private:
    twsp::contacts::BackedContactFile file_;
    qint64 folder_ = 0;
    bool loaded_ = false;
};

} // namespace corre
