#pragma once
// A store whose contact folders are the address books of a CardDAV account. The
// store's file is their local cache: loading the store brings it up to date with
// the server (sync-collection, else ETag comparison), and every change of a card is
// sent to the server first, guarded by the card's ETag, and written to the cache
// only when the server took it. "Deleted Items" is kept locally: a deleted card
// waits there whole and can be moved back. A card leaving the server is the one
// exception to "server first": its item is moved (or copied to another store) before
// the DELETE goes out, and taken back only when the server plainly still has it.

#include "corre/Journal.h"
#include "corre/Profile.h"
#include "corre/StoreFile.h"
#include "corre/carddav/Dav.h"

#include <functional>
#include <memory>
#include <optional>

namespace corre::carddav {

// Gives the password of a store's account when no password command is recorded:
// the program's own way of asking (the store tool reads it from its input). Empty
// result: no password is known.
using PasswordPrompt =
    std::function<QString(const QString& storeName, const CardDavAccount& account)>;

// Runs the password command (through /bin/sh -c, as the user wrote it) that the profile
// in `profileFolder` names, and gives the first line it prints. Throws outlook::Error
// when it fails, and without running it when others could have written the profile
// (Profile::requirePrivate); the message never holds what the command printed.
QString runPasswordCommand(const QString& command, const QString& profileFolder);

class CardDavStore {
public:
    // `profileFolder`: the folder of the profile that lists the store.
    CardDavStore(QString storeName, CardDavAccount account, QString profileFolder,
                 PasswordPrompt prompt);
    ~CardDavStore();

    // The cache's own tables, made when the file has none.
    static void prepareCache(StoreFile& file);

    struct Figures {
        int books = 0;
        int fetched = 0;   // cards read from the server (new or changed)
        int removed = 0;   // cards gone from the server, taken out of the cache
        int unreadable = 0; // cards that are no vCard the reader takes: left out
        qint64 requests = 0;
    };
    // Finds the account's address books and brings the cache up to date with them.
    // A book found for the first time becomes a contact folder below the top folder.
    Figures sync(StoreFile& file);
    // Whether sync() succeeded in this session.
    bool loaded() const { return loaded_; }

    // The changes of items of the store. Each one is sent to the server first when it
    // touches a card of an address book, then written to the file; when the server
    // refuses it (412: the card changed there since it was loaded), the cached card
    // is read again and outlook::Error thrown.
    void save(StoreFile& file, ItemRecord& next, const StoreFile::ItemChanges& changes,
              const std::vector<AttachmentRow>& newAttachments);
    // Returns true when the item is gone for good (else it is in "Deleted Items").
    // A card that leaves its book for "Deleted Items" or another folder of this store is
    // moved there before its DELETE is sent, and taken back only when the server plainly
    // still has it: when the server's answer does not say and the server cannot be
    // asked, the item waits where it was moved and the next load decides.
    bool remove(StoreFile& file, ItemRecord& record, int flags);
    void move(StoreFile& file, ItemRecord& record, qint64 targetFolder);
    // The item was copied to another store: its card leaves the server and the cache.
    // Throws (and the caller takes the copy back) only when the server plainly still
    // has the card.
    void removeAfterCopy(StoreFile& file, const ItemRecord& record);

    // Loads and changes that go to the server hold the store file's StoreFile::UseLock,
    // so that those of other programs (and sessions) never interleave with them.

    const QString& storeName() const { return storeName_; }
    DavClient& client();

    // The removal run whose changes of the store's items are recorded in the cache's
    // journal, each change of a card with the card before and after it (CardJournal.h),
    // in the cache's transaction that writes the change; none: nothing is recorded.
    void setJournal(std::shared_ptr<const JournalRun> run) { run_ = std::move(run); }
    // Takes a recorded change back, on the server first: a card that left the server
    // is sent again where it was (If-None-Match: *), a card the run changed gets its
    // former text back (If-Match on the ETag the run left), a card the run put on the
    // server is deleted (If-Match); then the cache and the record, in one transaction.
    // A card changed on the server since (412, or an ETag that is not the run's) or one
    // that is there again is left as it is and reported by name. A change of the cache
    // alone goes back as in a local store.
    journal::EntryOutcome undoEntry(StoreFile& file, const journal::Entry& entry, bool dryRun);

private:
    struct Book;
    struct CardRow;
    struct Deletion;
    std::optional<Book> book(StoreFile& file, qint64 folder);
    std::optional<CardRow> cardRow(StoreFile& file, qint64 item);
    qint64 folderFor(StoreFile& file, const AddressBook& found);
    void syncBook(StoreFile& file, const AddressBook& found, qint64 folder, Figures& figures);
    // Writes a card fetched from the server into the cache: a new item, or the item
    // `item` (0: new) with all its contact values replaced. False: unreadable card.
    bool storeCard(StoreFile& file, qint64 folder, qint64 item, const Card& card);
    // Reads the card of `item` again after the server refused a change.
    void refresh(StoreFile& file, qint64 item);
    QByteArray cardText(StoreFile& file, const ItemRecord& record,
                        const std::optional<CardRow>& row, bool* changed = nullptr);
    [[noreturn]] void refused(StoreFile& file, const ItemRecord& record, const QString& what,
                              int status);
    // Sends the DELETE of a card and, when the answer does not say it is done, asks
    // the server whether it still has the card.
    Deletion deleteOnServer(const QUrl& book, const QString& href, const QByteArray& etag);
    // Moves an item of a book to `target`, a folder of the store that is no book, before
    // the card's DELETE is sent; takes it back when the server plainly still has it.
    void moveOffServer(StoreFile& file, ItemRecord& record, qint64 target, const Book& from,
                       const CardRow& row, const QString& what);
    // Puts the item back into its book, with the card as the server has it.
    void takeBack(StoreFile& file, qint64 item, qint64 book, const Card& card);
    [[noreturn]] void notDone(const ItemRecord& record, const QString& what,
                              const Deletion& deletion) const;
    // Whether a change of the item goes to the server (before the lock: the password
    // is asked for before it is taken, never while it is held).
    bool touchesServer(StoreFile& file, const ItemRecord& record, qint64 targetFolder = 0);
    // The item's folder as the file has it now.
    qint64 currentFolder(StoreFile& file, const ItemRecord& record);
    QString describe(const ItemRecord& record) const;
    void requireNoTransaction(StoreFile& file, const ItemRecord& record) const;

    QString storeName_;
    CardDavAccount account_;
    QString profileFolder_;
    PasswordPrompt prompt_;
    std::unique_ptr<DavClient> client_;
    bool loaded_ = false;
    std::shared_ptr<const JournalRun> run_;
};

} // namespace corre::carddav
