/*
 * Implements the outlook session, store, folder, item and table interfaces on the SQLite store
 * files that the profile lists. A SessionImpl owns one SessionState, shared by pointer through
 * StoreContext with every object it hands out; the state caches open store files, CardDAV servers
 * and vCard backings by absolute path, so each file is opened once per logon and later objects
 * share it. logon() must come before most calls, and every write goes through StoreContext, which
 * sends it to the CardDAV server first or to the file, writing a contact-file store's vCard file
 * back afterwards. Items are read lazily, by head, read-ahead or only the columns asked for, and
 * are completed from the store when a missing value is needed. Removal runs attach a journal to
 * the stores, and undoRemovalRun replays a run's pending entries, putting a cross-store move's
 * original back before its copy is removed.
 */
#include "corre/Catalog.h"
#include "corre/EntryIds.h"
#include "corre/ItemView.h"
#include "corre/Journal.h"
#include "corre/KeptApart.h"
#include "corre/Profile.h"
#include "corre/Session.h"
#include "corre/StoreFile.h"
#include "corre/ContactFileStore.h"
#include "corre/carddav/CardDavStore.h"
#include "outlook/NoDate.h"
#include "outlook/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>
#include <map>
#include <set>
#include <sqlite3.h>

#ifndef CORRE_VERSION
// The library version used by libraryVersion() unless the build defines another one.
#define CORRE_VERSION "1.0.0"
#endif

namespace corre {

using outlook::Error;
using outlook::Value;

namespace {

// Everything one session shares between the objects it hands out.
struct SessionState {
    QString profileFolder;
    std::shared_ptr<UserInterface> ui;
    carddav::PasswordPrompt passwordPrompt;
    // Set by logon() and reset by logoff(); the members below use it, so they may only be called
    // while logged on.
    std::optional<Profile> profile;
    bool loggedOn = false;
    // Keyed by absolute path, so two profile entries that resolve to the same file share one
    // StoreFile.
    std::map<QString, std::shared_ptr<StoreFile>> files; // by absolute path
    // The servers of CardDAV stores, by the absolute path of their cache file.
    std::map<QString, std::shared_ptr<carddav::CardDavStore>> remotes;
    // The vCard files that contact-file stores stand for, by the file's absolute path.
    std::map<QString, std::shared_ptr<ContactFileStore>> backings;
    // Open stores by store ID with their place in the profile: opening an item by its
    // IDs then needs no look at the files of the profile.
    struct FoundStore {
        size_t index = 0;
        std::shared_ptr<StoreFile> file;
    };
    QHash<QString, FoundStore> found;
    // The removal run whose changes the stores record in their journals.
    std::shared_ptr<const JournalRun> run;
    // The batch that the changes of the session's stores join (Session::beginBatch).
    std::shared_ptr<ChangeBatch> batch = std::make_shared<ChangeBatch>();

    // Guards every entry point that reads `profile`, which is empty before logon and after logoff.
    void requireLogon() const {
        if (!loggedOn)
            throw Error(QStringLiteral("the session is not logged on"));
    }

    // Looks only at the cache and never opens a file, so it can be used to skip stores that have
    // not been opened.
    bool isOpen(const ProfileStore& entry) const {
        return files.count(QFileInfo(profile->storePath(entry)).absoluteFilePath()) != 0;
    }

    // Opens a store's file on first request and caches it; every later StoreContext for the same
    // path gets the same StoreFile.
    std::shared_ptr<StoreFile> file(const ProfileStore& entry) {
        const QString path = QFileInfo(profile->storePath(entry)).absoluteFilePath();
        auto it = files.find(path);
        if (it != files.end())
            return it->second;
        // A CardDAV store's file is only its cache: one that is missing is made afresh
        // and filled at the next load. So is a contact-file store's, in the profile.
        std::shared_ptr<StoreFile> f;
        if (entry.kind == kContactFileStoreKind) {
            // The cache's location comes from the profile folder and the vCard file's path; its
            // folder is made first, since openOrCreate needs it to exist.
            const QString cache = ContactFileStore::cachePath(profile->folder(), path);
            QDir().mkpath(QFileInfo(cache).absolutePath());
            f = StoreFile::openOrCreate(cache, StoreFile::CreateOptions{});
        } else {
            // Only a CardDAV cache is made when missing; a local store goes through
            // StoreFile::open, so the session does not create it here.
            f = entry.carddav ? StoreFile::openOrCreate(path, StoreFile::CreateOptions{})
                              : StoreFile::open(path);
        }
        // A CardDAV cache is prepared for the server's books and records no journal itself, since
        // its CardDavStore journals the changes; a local store records the current removal run,
        // which is null outside a run.
        if (entry.carddav)
            carddav::CardDavStore::prepareCache(*f);
        else
            f->setJournal(run);
        // A contact-file store writes its file back after each change: it commits each
        // change by itself, like a CardDAV store's cache.
        f->setBatch(batch, !entry.carddav && entry.kind != kContactFileStoreKind);
        // Cached only after opening and setup succeeded, so a file that throws is not cached and
        // is tried again on the next request.
        files.emplace(path, f);
        return f;
    }

    // The vCard file of a contact-file store; nullptr for other stores.
    std::shared_ptr<ContactFileStore> backing(const ProfileStore& entry) {
        if (entry.kind != kContactFileStoreKind)
            return nullptr;
        const QString path = QFileInfo(profile->storePath(entry)).absoluteFilePath();
        auto it = backings.find(path);
        if (it != backings.end())
            return it->second;
        // One backing per vCard path; the file is read only when StoreContext::load() or a change
        // calls for it.
        auto b = std::make_shared<ContactFileStore>(path);
        backings.emplace(path, b);
        return b;
    }

    // The server of a CardDAV store; nullptr for a local store.
    std::shared_ptr<carddav::CardDavStore> remote(const ProfileStore& entry) {
        if (!entry.carddav)
            return nullptr;
        const QString path = QFileInfo(profile->storePath(entry)).absoluteFilePath();
        auto it = remotes.find(path);
        if (it != remotes.end())
            return it->second;
        // The server object gets the store name for the password prompt and the profile folder,
        // and it starts recording the removal run already under way, if any.
        auto r = std::make_shared<carddav::CardDavStore>(entry.name, *entry.carddav,
                                                         profile->folder(), passwordPrompt);
        r->setJournal(run);
        remotes.emplace(path, r);
        return r;
    }
};

// A store as objects see it: its file and its place in the profile.
struct StoreContext {
    // Every object copies its StoreContext, so the shared StoreFile and server objects stay alive
    // while any object still holds them, even after logoff() empties the session's caches.
    std::shared_ptr<SessionState> session;
    std::shared_ptr<StoreFile> file;
    QString name;
    int kind = 1;
    // The CardDAV server whose address books the file caches; nullptr for local stores.
    std::shared_ptr<carddav::CardDavStore> remote;
    // The vCard file a contact-file store stands for; nullptr for other stores.
    std::shared_ptr<ContactFileStore> backing = nullptr;

    // A CardDAV store loads its address books once per session, when its folders are
    // first asked for, and a contact-file store its file; a failure leaves it unloaded,
    // so the next request tries again.
    void load() const {
        // Each part is loaded only while not yet loaded; a throw leaves the flag false, so the
        // next call tries again.
        if (remote && !remote->loaded())
            remote->sync(*file);
        if (backing && !backing->loaded())
            backing->load(*file);
    }

    // A change of a contact-file store: refused before anything changes when its file
    // changed on disk, and written back to the file after it.
    template <class F> void changeBacked(F&& change) const {
        // Local stores without a backing file run the change as it is.
        if (!backing) {
            change();
            return;
        }
        // The cache is loaded first, so requireUnchanged compares against the vCard file as it was
        // read; the change comes only after that check, and writeBack only after the change
        // succeeded, so a throwing change writes nothing back.
        load();
        backing->requireUnchanged();
        change();
        backing->writeBack(*file);
    }

    // Before a change that goes to a server: what the session's batch holds so far is
    // committed first, so that nothing the server already took waits on it.
    void settleBatch() const { file->joinBatch(); }

    // An item's writes: to the server first for a CardDAV store, else to the file.
    void saveItem(ItemRecord& record, const StoreFile::ItemChanges& changes,
                  const std::vector<AttachmentRow>& newAttachments) const {
        if (remote) {
            // The batch is committed before the server is contacted, so that local changes made
            // earlier are not held back behind a change the server has already accepted.
            settleBatch();
            remote->save(*file, record, changes, newAttachments);
        } else {
            changeBacked([&] { file->saveItem(record, changes, newAttachments); });
        }
    }
    // Moves within one store, with the same routing as saveItem: server first for CardDAV, else
    // the file with any vCard write-back.
    void moveItem(ItemRecord& record, qint64 folder) const {
        if (remote) {
            settleBatch();
            remote->move(*file, record, folder);
        } else {
            changeBacked([&] { file->moveItem(record.id, folder); });
        }
    }
};

// stores.at() throws std::out_of_range for a bad index; callers check the index first.
StoreContext storeAt(const std::shared_ptr<SessionState>& s, size_t index) {
    const ProfileStore& entry = s->profile->stores.at(index);
    // Braced initialisers run left to right, so the file is opened, and may throw, before a server
    // or backing object is made for the entry.
    return {s, s->file(entry), entry.name, entry.kind, s->remote(entry), s->backing(entry)};
}

// Finds the store whose file carries `storeId`, trying the cheapest sources first: the `found`
// cache, then stores already open, then opening the rest one by one.
StoreContext storeById(const std::shared_ptr<SessionState>& s, const QString& storeId) {
    s->requireLogon();
    // A cached index that no longer fits the profile's store list is treated as unknown.
    const auto known = [&](const QString& id) -> std::optional<StoreContext> {
        const auto it = s->found.constFind(id);
        if (it == s->found.cend() || it->index >= s->profile->stores.size())
            return std::nullopt;
        const ProfileStore& entry = s->profile->stores[it->index];
        return StoreContext{s, it->file, entry.name, entry.kind, s->remote(entry),
                            s->backing(entry)};
    };
    if (auto c = known(storeId))
        return *c;
    // IDs are compared in trimmed upper case, so " abc " finds a store whose ID is "ABC"; the
    // exact text is tried first to spare the conversion.
    const QString wanted = storeId.trimmed().toUpper();
    if (auto c = known(wanted))
        return *c;
    // Stores already open answer first, so a store that cannot be opened is not
    // tried again on every look-up of another store.
    for (size_t i = 0; i < s->profile->stores.size(); ++i) {
        if (!s->isOpen(s->profile->stores[i]))
            continue;
        StoreContext c = storeAt(s, i);
        if (c.file->storeId() == wanted) {
            // Remembered under the normalised ID so that the next look-up answers from the cache.
            s->found.insert(wanted, {i, c.file});
            return c;
        }
    }
    std::optional<Error> firstFailure;
    // Each store opened here stays in the file cache even when its ID does not match, so the loop
    // above finds it next time; a store that fails is skipped and the search goes on.
    for (size_t i = 0; i < s->profile->stores.size(); ++i) {
        if (s->isOpen(s->profile->stores[i]))
            continue;
        try {
            StoreContext c = storeAt(s, i);
            if (c.file->storeId() == wanted)
                return c;
        } catch (const Error& e) {
            if (!firstFailure)
                firstFailure = e;
        }
    }
    // Only the first opening failure is added to the message, as a hint for why the store might
    // not have been found.
    QString message = QStringLiteral("no store with the ID \"%1\" is in the profile").arg(storeId);
    if (firstFailure)
        message += QStringLiteral(" (%1)").arg(firstFailure->message());
    throw Error(message);
}

class FolderImpl;

// Attachment positions count from 1: the stored attachments come first, then those added since the
// last save. With 2 stored and 1 added, count() is 3 and position 3 is pending_[0].
class AttachmentsImpl : public outlook::Attachments {
public:
    AttachmentsImpl(std::shared_ptr<StoreFile> file, qint64 itemId, int storedCount)
        : file_(std::move(file)), itemId_(itemId), storedCount_(storedCount) {}

    int count() const override { return storedCount_ + int(pending_.size()); }
    QString fileName(int position) const override { return row(position, false).fileName; }
    QByteArray data(int position) const override { return row(position, true).data; }
    void add(const QString& fileName, const QByteArray& data) override {
        if (fileName.trimmed().isEmpty())
            throw Error(QStringLiteral("an attachment needs a file name"));
        pending_.push_back({fileName, data});
    }

    const std::vector<AttachmentRow>& pending() const { return pending_; }
    // After a save the added attachments are in the store, so the pending list and the cached rows
    // are dropped and will be read again from the new item ID.
    void saved(qint64 itemId, int storedCount) {
        itemId_ = itemId;
        storedCount_ = storedCount;
        pending_.clear();
        stored_.clear();
        haveData_ = false;
    }

private:
    const AttachmentRow& row(int position, bool withData) const {
        if (position < 1 || position > count())
            throw Error(QStringLiteral("there is no attachment %1 (the item has %2)")
                            .arg(position)
                            .arg(count()));
        if (position > storedCount_)
            return pending_[size_t(position - storedCount_ - 1)];
        // The stored rows are read again when none are cached, or when data is asked for but only
        // names were read; reading with data also serves later requests for names.
        if (int(stored_.size()) != storedCount_ || (withData && !haveData_)) {
            stored_ = file_->attachments(itemId_, withData);
            haveData_ = withData;
            // The count recorded in the item and the rows in the store disagree, so the positions
            // given out no longer fit.
            if (int(stored_.size()) != storedCount_)
                throw Error(QStringLiteral("the attachments of item %1 changed in the store")
                                .arg(makeEntryId(file_->storeId(), ObjectTag::Item, itemId_)));
        }
        return stored_[size_t(position - 1)];
    }

    std::shared_ptr<StoreFile> file_;
    qint64 itemId_;
    int storedCount_;
    std::vector<AttachmentRow> pending_;
    mutable std::vector<AttachmentRow> stored_;
    mutable bool haveData_ = false;
};

// An item of a store, new (record ID 0) or read from a store whole or partly; values set through
// it are kept in record_ and flagged in changes_ until save() writes only the flagged ones.
class ItemImpl : public outlook::Item {
public:
    // `partial`: the record holds only what StoreFile::loadItemHead reads; the rest is
    // read when first needed.
    ItemImpl(StoreContext store, ItemRecord record, bool partial = false)
        : store_(std::move(store)), record_(std::move(record)),
          loaded_(partial ? headColumns() : nullptr) {
        // One flag per catalog column, all clear: nothing has been set yet.
        changes_.columns.assign(Catalog::get().columns().size(), false);
    }
    // An item read with only the property columns `loaded` marks (by stored column); the
    // rest is read when first needed. Every property column read through the object is
    // marked in `asked`, so that the items read after it can bring those columns along.
    ItemImpl(StoreContext store, ItemRecord record, std::shared_ptr<const std::vector<bool>> loaded,
             std::shared_ptr<std::vector<bool>> asked)
        : store_(std::move(store)), record_(std::move(record)), loaded_(std::move(loaded)),
          asked_(std::move(asked)) {
        changes_.columns.assign(Catalog::get().columns().size(), false);
    }
    // The value vector is handed back to the store file for reuse rather than freed.
    ~ItemImpl() override { store_.file->recycle(std::move(record_.values)); }
    ItemImpl(const ItemImpl&) = delete;
    ItemImpl& operator=(const ItemImpl&) = delete;

    QString entryId() const override {
        // An unsaved item has record ID 0 and so no entry ID yet.
        return record_.id ? makeEntryId(store_.file->storeId(), ObjectTag::Item, record_.id)
                          : QString();
    }
    QString storeId() const override { return store_.file->storeId(); }
    QString messageClass() const override { return column(Catalog::get().messageClass()).text(); }
    int itemType() const override { return record_.itemType; }
    QString subject() const override { return column(Catalog::get().subject()).text(); }
    void setSubject(const QString& subject) override {
        setProperty(QStringLiteral("Subject"), Value(subject));
    }
    outlook::DateTime creationTime() const override {
        return column(Catalog::get().creationTime()).dateTime();
    }
    outlook::DateTime lastModificationTime() const override {
        return column(Catalog::get().lastModificationTime()).dateTime();
    }
    qint32 size() const override { return qint32(column(Catalog::get().size()).integer()); }
    std::unique_ptr<outlook::Folder> parent() override;

    Value property(const QString& name) const override {
        const PropertyDef& def = known(name);
        // Entry ID and attachments are not kept in columns; they come from the record and from the
        // attachments object.
        switch (def.storage) {
        case PropertyStorage::EntryId:
            return Value(entryId());
        case PropertyStorage::Attachments:
            return Value(std::static_pointer_cast<outlook::Attachments>(attachmentsImpl()));
        case PropertyStorage::Column:
            return column(def);
        }
        return {};
    }

    // The checks run in this order: the item is not deleted, the property exists for this item
    // type, it is writable, and the value's kind fits; an empty value passes the kind check and
    // clears the property.
    void setProperty(const QString& name, const Value& value) override {
        requireAlive();
        const PropertyDef& def = known(name);
        if (def.readOnly)
            throw Error(
                QStringLiteral("the property \"%1\" of %2 is read-only").arg(def.name, describe()));
        // Indexed by the PropertyType's integer value, so this table must list kinds in
        // PropertyType's order: Text, Integer, DateTime, Bool, Attachments.
        static const Value::Kind kinds[] = {Value::Kind::Text, Value::Kind::Integer,
                                            Value::Kind::DateTime, Value::Kind::Bool,
                                            Value::Kind::Attachments};
        const Value::Kind want = kinds[int(def.type)];
        if (!value.isEmpty() && value.kind() != want)
            throw Error(QStringLiteral("the property \"%1\" of %2 takes %3, not %4")
                            .arg(def.name, describe(), kindText(want), kindText(value.kind())));
        // complete() replaces the whole record when the item was read partly; it runs before the
        // value is stored so that the new value is not thrown away by a later completion.
        complete();
        Value v = value;
        // A message class that is empty or only blanks falls back to the item type's standard
        // class, so an item always keeps one.
        if (&def == &Catalog::get().messageClass() && (v.isEmpty() || v.text().trimmed().isEmpty()))
            v = Value(Catalog::standardMessageClass(record_.itemType));
        record_.values[size_t(def.column)] = v;
        changes_.columns[size_t(def.column)] = true;
    }

    std::shared_ptr<outlook::Attachments> attachments() override { return attachmentsImpl(); }

    QString extraData() const override {
        complete();
        return record_.extra;
    }
    void setExtraData(const QString& data) override {
        requireAlive();
        // Completed first for the same reason as setProperty: a later completion would replace the
        // extra data just set.
        complete();
        record_.extra = data;
        changes_.extra = true;
    }

    // Writes the values set through this object (and its new attachments); the item's
    // other values stay as they are in the store, whoever changed them since this
    // object read them. The object then holds the item as stored.
    void save() override {
        // Works on copies, `next` and `changes`, so that when the store refuses the write, record_
        // and the set values stay as they were and save() can be tried again.
        requireAlive();
        complete();
        const Catalog& c = Catalog::get();
        ItemRecord next = record_;
        StoreFile::ItemChanges changes = changes_;
        const auto stamp = [&](const PropertyDef& def, const Value& v) {
            next.values[size_t(def.column)] = v;
            changes.columns[size_t(def.column)] = true;
        };
        // The modification time is stamped on every save; the creation time is filled in from the
        // same stamp only when it is still empty, as for an item never saved.
        stamp(c.lastModificationTime(), Value(nowStamp()));
        if (next.values[size_t(c.creationTime().column)].isEmpty())
            stamp(c.creationTime(), next.values[size_t(c.lastModificationTime().column)]);
        store_.saveItem(next, changes, attachmentsImpl()->pending());
        // The old values go back to the store for reuse only once the write succeeded.
        store_.file->recycle(std::move(record_.values));
        record_ = std::move(next);
        changes_.columns.assign(changes_.columns.size(), false);
        changes_.extra = false;
        // The attachments object now counts the saved attachments as stored and has nothing
        // pending.
        attachmentsImpl()->saved(record_.id, record_.attachCount);
    }

    void remove(int flags) override {
        requireSaved();
        // For a CardDAV store the server decides; the object counts as deleted only when remove()
        // reports that the item is gone.
        if (store_.remote) {
            store_.settleBatch();
            if (store_.remote->remove(*store_.file, record_, flags))
                removed_ = true;
            return;
        }
        // Only the local path checks the flags; a CardDAV store's server is given them as they
        // are.
        if (flags != outlook::RemoveToDeletedItems && flags != outlook::RemovePermanently)
            throw Error(QStringLiteral("%1 is not a delete flag (0 or 1)").arg(flags));
        store_.changeBacked([&] {
            // An item outside Deleted Items is moved there and stays usable through this object;
            // one already in Deleted Items, or any item with RemovePermanently, is deleted for
            // good.
            if (flags == outlook::RemoveToDeletedItems) {
                const FolderRow deleted = store_.file->deletedItems();
                if (record_.folder != deleted.id) {
                    store_.file->moveItem(record_.id, deleted.id);
                    record_.folder = deleted.id;
                    return;
                }
            }
            store_.file->deleteItem(record_.id);
            removed_ = true;
        });
    }

    std::unique_ptr<outlook::Item> move(outlook::Folder& target) override;

    void saveAs(const QString& path, int format) override {
        requireAlive();
        // Only format 5, HTML, is written; the file is replaced whole at commit, so a failed write
        // leaves any old file in place.
        if (format != outlook::SaveAsHtml)
            throw Error(QStringLiteral("cannot save %1 in format %2; only 5 (HTML) is known")
                            .arg(describe())
                            .arg(format));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(itemHtml(*this).toUtf8()) < 0 ||
            !file.commit())
            throw Error(QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString()));
    }

    void display() override {
        requireAlive();
        // Without a user interface installed by the loadable module there is no window to show the
        // item in.
        if (!store_.session->ui)
            throw Error(QStringLiteral("cannot show %1: the library's windows are not loaded")
                            .arg(describe()));
        store_.session->ui->displayItem(*this);
    }

    const StoreContext& store() const { return store_; }
    const ItemRecord& record() const {
        complete();
        return record_;
    }

private:
    static QString kindText(Value::Kind k) {
        switch (k) {
        case Value::Kind::Empty:
            return QStringLiteral("nothing");
        case Value::Kind::Text:
            return QStringLiteral("text");
        case Value::Kind::Integer:
            return QStringLiteral("an integer");
        case Value::Kind::DateTime:
            return QStringLiteral("a date-time");
        case Value::Kind::Bool:
            return QStringLiteral("yes/no");
        case Value::Kind::Attachments:
            return QStringLiteral("attachments");
        }
        return {};
    }

    QString describe() const {
        // A record whose values were handed back to the store has no values, so the subject is
        // left out rather than read from an empty vector.
        const QString subject = record_.values.empty() ? QString() : this->subject();
        const QString id = record_.id ? entryId() : QStringLiteral("not saved yet");
        return QStringLiteral("the %1 \"%2\" (%3)")
            .arg(Catalog::kindName(record_.itemType), subject, id);
    }

    const PropertyDef& known(const QString& name) const {
        // Which properties exist depends on the item type, so a name valid for one type may be
        // unknown for another.
        const PropertyDef* def = Catalog::get().findFor(name, record_.itemType);
        if (!def)
            throw Error(QStringLiteral("%1 has no property \"%2\"").arg(describe(), name));
        return *def;
    }

    Value column(const PropertyDef& def) const {
        const size_t at = size_t(def.column);
        // Each column read through any item of a collection is marked in the shared `asked`
        // vector, so that the collection's next read-ahead brings it along.
        if (asked_ && at < asked_->size())
            (*asked_)[at] = true;
        // A column outside the loaded set makes the whole item be read first; with no loaded set
        // the record is already whole.
        if (loaded_ && !(at < loaded_->size() && (*loaded_)[at]))
            complete();
        const Value& v = record_.values[size_t(def.column)];
        // An empty stored value reads as the catalog's default for the property, so callers never
        // see "empty" for a column.
        return v.isEmpty() ? Catalog::defaultValue(def) : v;
    }

    // Reads the values the head left out. The whole item is read again in one read, so
    // that its values belong together: when it was saved since its head was read, the
    // head's values give way to the saved ones as well.
    void complete() const {
        // A whole record has no loaded set, so completion happens at most once per object.
        if (!loaded_)
            return;
        ItemRecord full;
        // The item was deleted from the store after its head was read.
        if (!store_.file->loadItem(record_.id, full))
            throw Error(QStringLiteral("%1 no longer exists").arg(describe()));
        // The old values go back to the store for reuse before the full record takes their place.
        store_.file->recycle(std::move(record_.values));
        record_ = std::move(full);
        loaded_.reset();
        // The attachments object is brought up to the full record's ID and count, but only when it
        // holds no unsaved additions, which would otherwise be lost.
        if (attachments_ && attachments_->pending().empty())
            attachments_->saved(record_.id, record_.attachCount);
    }

    void requireAlive() const {
        if (removed_)
            throw Error(QStringLiteral("%1 was deleted").arg(describe()));
    }
    void requireSaved() const {
        requireAlive();
        if (!record_.id)
            throw Error(QStringLiteral("%1 is not saved yet").arg(describe()));
    }

    // Created on first use with the record's ID and attachment count at that moment; save() and
    // complete() update it later.
    std::shared_ptr<AttachmentsImpl> attachmentsImpl() const {
        if (!attachments_)
            attachments_ =
                std::make_shared<AttachmentsImpl>(store_.file, record_.id, record_.attachCount);
        return attachments_;
    }

    StoreContext store_;
    // Completed from the store on first use of a value the head left out (complete()).
    mutable ItemRecord record_;
    // The property columns the record holds while it is partial; none once it is whole.
    mutable std::shared_ptr<const std::vector<bool>> loaded_;
    std::shared_ptr<std::vector<bool>> asked_;

    // The columns StoreFile::loadItemHead reads.
    static std::shared_ptr<const std::vector<bool>> headColumns() {
        // Built once per process from the catalog and shared by every partly read item, so
        // comparing loaded sets costs one pointer per item.
        static const std::shared_ptr<const std::vector<bool>> head = [] {
            const auto& columns = Catalog::get().columns();
            auto marks = std::make_shared<std::vector<bool>>(columns.size(), false);
            for (size_t i = 0; i < columns.size(); ++i)
                (*marks)[i] = StoreFile::isHeadProperty(*columns[i]);
            return marks;
        }();
        return head;
    }
    // The values set through this object since it was read or saved: what save() writes.
    StoreFile::ItemChanges changes_;
    mutable std::shared_ptr<AttachmentsImpl> attachments_;
    bool removed_ = false;
};

// Rows of a contents-table query over one folder, read straight from the scan.
class TableRowsImpl : public outlook::TableRows {
public:
    // How a selected column is turned into a Value; the scan's column i corresponds to cells_[i].
    enum class Cell { EntryId, Text, Integer, DateTime, Bool };

    // The entry ID of item 0 with its last 16 characters removed is the prefix shared by every
    // item of the store; entryId() then only appends 16 hex digits per row.
    TableRowsImpl(std::shared_ptr<StoreFile> file, Statement scan, QStringList names,
                  std::vector<Cell> cells, int rows)
        : file_(std::move(file)), scan_(std::move(scan)), names_(std::move(names)),
          cells_(std::move(cells)),
          idPrefix_(makeEntryId(file_->storeId(), ObjectTag::Item, 0).chopped(16)), rows_(rows) {}

    QStringList columnNames() const override { return names_; }
    bool next() override {
        // Once the scan has reported its end it is not stepped again, so later calls keep
        // returning false.
        if (done_)
            return false;
        onRow_ = scan_.step();
        done_ = !onRow_;
        return onRow_;
    }
    // Counted before the scan started, by a separate query.
    int rowCount() const override { return rows_; }

    Value value(int column) const override {
        if (!onRow_)
            throw Error(QStringLiteral("the contents table has no current row"));
        if (column < 0 || column >= int(cells_.size()))
            throw Error(QStringLiteral("the contents table has no column %1").arg(column));
        sqlite3_stmt* s = scan_.handle();
        switch (cells_[size_t(column)]) {
        case Cell::EntryId:
            return Value(entryId(sqlite3_column_int64(s, column)));
        // A NULL text column reads as an empty string.
        case Cell::Text: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
            const int bytes = sqlite3_column_bytes(s, column);
            if (!p)
                return Value(QString());
            // A UTF-8 text of at most 255 bytes decodes to at most 255 UTF-16 units, since no
            // character takes more units than bytes, so it needs no cut.
            if (bytes <= kMaxText)
                return Value(QString::fromUtf8(p, bytes));
            QString text = QString::fromUtf8(p, bytes);
            // Longer texts are cut to 255 UTF-16 units; a cut that would end on the first half of
            // a surrogate pair drops that half, giving 254.
            if (text.size() > kMaxText) {
                text.truncate(kMaxText);
                if (text.back().isHighSurrogate())
                    text.chop(1);
            }
            return Value(text);
        }
        case Cell::Integer:
            return Value(qint64(sqlite3_column_int64(s, column)));
        case Cell::DateTime:
            // A NULL date reads as the library's "no date" value rather than as day 0.
            if (sqlite3_column_type(s, column) == SQLITE_NULL)
                return Value(outlook::DateTime{outlook::kNoDate});
            return Value(outlook::DateTime{sqlite3_column_double(s, column)});
        case Cell::Bool:
            return Value(sqlite3_column_int64(s, column) != 0);
        }
        return {};
    }

private:
    static constexpr int kMaxText = 255;

    // Writes the 16 uppercase hex digits from the last one backwards, four bits at a time, so ID
    // 300 gives "000000000000012C" after the prefix.
    QString entryId(qint64 id) const {
        static const char hex[] = "0123456789ABCDEF";
        QString out = idPrefix_;
        out.resize(idPrefix_.size() + 16);
        QChar* d = out.data() + idPrefix_.size();
        for (int i = 15; i >= 0; --i) {
            d[i] = QLatin1Char(hex[id & 0xF]);
            id >>= 4;
        }
        return out;
    }

    std::shared_ptr<StoreFile> file_; // outlives the scan's statement
    Statement scan_;
    QStringList names_;
    std::vector<Cell> cells_;
    QString idPrefix_;
    int rows_;
    bool onRow_ = false;
    bool done_ = false;
};

// The long-term entry-ID column, as a query names it (without its quotes).
bool isLongTermEntryIdColumn(const QString& name) {
    // Compared without regard to case; the caller treats this column as the entry ID only when the
    // query wrote it in quotes.
    return name.compare(QLatin1String("http://schemas.microsoft.com/mapi/proptag/0x66700102"),
                        Qt::CaseInsensitive) == 0;
}

// One selected column: `written` is what the result's column names show, `name` is what is looked
// up in the catalog.
struct QueryColumn {
    QString written; // as the query wrote it, quotes included
    QString name;    // without quotes
    bool quoted = false;
};

// "SELECT a, b, "quoted name" from Folder": the column list, or throws.
std::vector<QueryColumn> parseQuery(const QString& query, const QString& folderName) {
    // Only the first 300 characters of the query go into the message.
    auto fail = [&](const QString& why) -> Error {
        return Error(QStringLiteral("the query \"%1\" on the folder \"%2\" failed: %3")
                         .arg(query.left(300), folderName, why));
    };
    int pos = 0;
    const int n = int(query.size());
    auto skipBlanks = [&] {
        while (pos < n && query[pos].isSpace())
            ++pos;
    };
    // A word is a run of letters, digits and underscores; it is empty when the next character is
    // anything else, which the checks below report.
    auto word = [&]() {
        skipBlanks();
        const int start = pos;
        while (pos < n && (query[pos].isLetterOrNumber() || query[pos] == QLatin1Char('_')))
            ++pos;
        return query.mid(start, pos - start);
    };
    // Keywords are matched without regard to case, so "select ... FROM folder" is accepted.
    if (word().compare(QLatin1String("SELECT"), Qt::CaseInsensitive) != 0)
        throw fail(QStringLiteral("it does not start with SELECT"));
    std::vector<QueryColumn> columns;
    for (;;) {
        skipBlanks();
        QueryColumn c;
        const int start = pos;
        if (pos < n && query[pos] == QLatin1Char('"')) {
            ++pos;
            for (;;) {
                if (pos >= n)
                    throw fail(QStringLiteral("a quoted column name is not closed"));
                if (query[pos] == QLatin1Char('"')) {
                    // Inside quotes a doubled quote stands for one quote character: "a""b" names
                    // the column a"b while `written` keeps the text as typed.
                    if (pos + 1 < n && query[pos + 1] == QLatin1Char('"')) {
                        c.name += QLatin1Char('"');
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                c.name += query[pos++];
            }
            c.quoted = true;
        } else {
            c.name = word();
        }
        c.written = query.mid(start, pos - start);
        // Refuses both an empty quoted name, "", and a place where no word follows, as in "SELECT
        // , Subject".
        if (c.name.isEmpty())
            throw fail(QStringLiteral("a column name is missing"));
        columns.push_back(c);
        skipBlanks();
        if (pos < n && query[pos] == QLatin1Char(',')) {
            ++pos;
            continue;
        }
        break;
    }
    if (word().compare(QLatin1String("from"), Qt::CaseInsensitive) != 0)
        throw fail(QStringLiteral("\"from Folder\" is missing after the columns"));
    if (word().compare(QLatin1String("Folder"), Qt::CaseInsensitive) != 0)
        throw fail(QStringLiteral("only \"from Folder\" can be queried"));
    // One trailing semicolon and blanks around it are allowed; anything else after "from Folder"
    // is refused.
    skipBlanks();
    if (pos < n && query[pos] == QLatin1Char(';'))
        ++pos;
    skipBlanks();
    if (pos != n)
        throw fail(QStringLiteral("unexpected text after \"from Folder\""));
    return columns;
}

// The items of one folder by position, 1 to count(); positions follow item ID order and stay fixed
// until the store's set of items changes.
class ItemsImpl : public outlook::Items {
public:
    ItemsImpl(StoreContext store, FolderRow folder)
        : store_(std::move(store)), folder_(std::move(folder)) {}

    int count() const override {
        sync();
        // Once every ID is read their number is the count; before that the store's count is asked
        // once per generation and kept in count_.
        if (idsComplete_)
            return int(ids_.size());
        if (count_ < 0)
            count_ = store_.file->itemCount(folder_.id);
        return count_;
    }

    std::unique_ptr<outlook::Item> item(int position) override {
        // Reads IDs only as far as the position asked for, so asking for position 1 of a large
        // folder reads one slice.
        ensureIds(position);
        if (position < 1 || position > int(ids_.size()))
            throw Error(QStringLiteral("the folder \"%1\" has no item at position %2 (it has %3)")
                            .arg(folder_.name)
                            .arg(position)
                            .arg(count()));
        const qint64 id = ids_[size_t(position - 1)];
        ItemRecord r;
        // Any change to the store since the read-ahead was taken makes it stale, even when the
        // item set itself did not change.
        if (changes_ != store_.file->changeCount())
            ahead_.clear(); // read before a change: stale
        if (!takeReadAhead(id, r)) {
            // Walking forward: read the next items with this one. Once the items read
            // before were asked for some of their properties, the next ones are read
            // with those (and the head's) only; any other is read when asked for.
            aheadPosition_ = 0;
            changes_ = store_.file->changeCount();
            // While no column has been asked for, whole items are read and aheadLoaded_ is
            // cleared, so the items given out count as complete.
            if (std::find(asked_->begin(), asked_->end(), true) == asked_->end()) {
                aheadLoaded_.reset();
                ahead_ = store_.file->loadItemsFrom(folder_.id, id, kReadAhead);
            } else {
                // The columns read are those asked of earlier items plus the head's; the same
                // shared vector is kept while the set stays equal, so items read in different
                // batches share it.
                std::vector<bool> read = *asked_;
                const auto& columns = Catalog::get().columns();
                for (size_t i = 0; i < read.size() && i < columns.size(); ++i)
                    read[i] = read[i] || StoreFile::isHeadProperty(*columns[i]);
                if (!aheadLoaded_ || *aheadLoaded_ != read)
                    aheadLoaded_ = std::make_shared<const std::vector<bool>>(std::move(read));
                ahead_ = store_.file->loadItemsFrom(folder_.id, id, kReadAhead, *aheadLoaded_);
            }
            // The read starts at this item's ID, so missing it here means the item was deleted
            // after its ID was listed.
            if (!takeReadAhead(id, r))
                throw Error(
                    QStringLiteral("the item at position %1 of the folder \"%2\" was deleted")
                        .arg(position)
                        .arg(folder_.name));
        }
        // Items share asked_ with the collection, so a column read through any of them widens the
        // collection's later reads.
        return std::make_unique<ItemImpl>(store_, std::move(r), aheadLoaded_, asked_);
    }

    // The new item is not stored until save(); its ID stays 0 and its folder and type are the
    // folder's.
    std::unique_ptr<outlook::Item> add(const QString& messageClass) override {
        const Catalog& c = Catalog::get();
        ItemRecord r;
        r.folder = folder_.id;
        r.itemType = folder_.itemType;
        r.values.assign(c.columns().size(), Value());
        // A blank message class gives the folder type's standard class; any other is stored
        // trimmed.
        const QString cls = messageClass.trimmed().isEmpty()
                                ? Catalog::standardMessageClass(folder_.itemType)
                                : messageClass.trimmed();
        r.values[size_t(c.messageClass().column)] = Value(cls);
        // Creation and modification time start equal; save() stamps the modification time again
        // when the item is written.
        const Value created(nowStamp());
        r.values[size_t(c.creationTime().column)] = created;
        r.values[size_t(c.lastModificationTime().column)] = created;
        return std::make_unique<ItemImpl>(store_, std::move(r));
    }

    std::unique_ptr<outlook::TableRows> executeQuery(const QString& query) override {
        const std::vector<QueryColumn> columns = parseQuery(query, folder_.name);
        QStringList names;
        std::vector<QByteArray> sql;
        std::vector<TableRowsImpl::Cell> cells;
        for (const QueryColumn& qc : columns) {
            names << qc.written;
            // "EntryID" in any case, or the long-term entry-ID column when quoted, becomes the row
            // ID, turned into an entry ID when read.
            if (qc.name.compare(QLatin1String("EntryID"), Qt::CaseInsensitive) == 0 ||
                (qc.quoted && isLongTermEntryIdColumn(qc.name))) {
                sql.push_back("id");
                cells.push_back(TableRowsImpl::Cell::EntryId);
                continue;
            }
            const PropertyDef* def = Catalog::get().findFor(qc.name, folder_.itemType);
            if (!def)
                throw Error(QStringLiteral("the query on the folder \"%1\" failed: %2 items have "
                                           "no column \"%3\"")
                                .arg(folder_.name, Catalog::kindName(folder_.itemType), qc.name));
            // Attachments are listed as the text of their file names, taken from the stored name
            // column.
            if (def->storage == PropertyStorage::Attachments) {
                sql.push_back("attach_names");
                cells.push_back(TableRowsImpl::Cell::Text);
                continue;
            }
            sql.push_back(def->sqlColumn);
            switch (def->type) {
            case PropertyType::Text:
                cells.push_back(TableRowsImpl::Cell::Text);
                break;
            case PropertyType::Integer:
                cells.push_back(TableRowsImpl::Cell::Integer);
                break;
            case PropertyType::DateTime:
                cells.push_back(TableRowsImpl::Cell::DateTime);
                break;
            case PropertyType::Bool:
                cells.push_back(TableRowsImpl::Cell::Bool);
                break;
            case PropertyType::Attachments:
                // Unreachable here, since attachment properties were handled above; the case keeps
                // the switch covering every type.
                break;
            }
        }
        const int rows = store_.file->itemCount(folder_.id);
        return std::make_unique<TableRowsImpl>(
            store_.file, store_.file->folderScan(sql, folder_.id), names, std::move(cells), rows);
    }

private:
    // 32 items are read ahead per walk; IDs are listed 16384 at a time.
    static constexpr int kReadAhead = 32;
    static constexpr int kIdSlice = 16384;

    // The positions stand as the store's set of items stood when first asked for;
    // they are read again only after that set has changed.
    void sync() const {
        // The generation changes when the store's set of items changes; until then the positions
        // and count already read stay valid.
        if (loaded_ && generation_ == store_.file->generation())
            return;
        generation_ = store_.file->generation();
        ids_.clear();
        idsComplete_ = false;
        count_ = -1;
        ahead_.clear();
        loaded_ = true;
    }

    // The IDs up to `position` at least, read in slices as the positions are walked,
    // so that a folder of a million items is not read whole before its first item.
    void ensureIds(int position) const {
        sync();
        // Reads slices of IDs after the last one known until the position is reached; a short
        // slice means the end. For 20000 items, position 1 reads 16384 IDs and position 16385
        // reads the other 3616 and marks the list complete.
        while (!idsComplete_ && int(ids_.size()) < position) {
            const std::vector<qint64> more = store_.file->itemIdsAfter(
                folder_.id, ids_.empty() ? 0 : ids_.back(), kIdSlice);
            ids_.insert(ids_.end(), more.begin(), more.end());
            idsComplete_ = int(more.size()) < kIdSlice;
        }
    }

    bool takeReadAhead(qint64 id, ItemRecord& r) {
        // Entries with lower IDs are skipped, so walking forward consumes the read-ahead in order,
        // while a step backwards finds nothing and leads to a fresh read.
        while (aheadPosition_ < ahead_.size() && ahead_[aheadPosition_].id < id)
            ++aheadPosition_;
        if (aheadPosition_ >= ahead_.size() || ahead_[aheadPosition_].id != id)
            return false;
        r = std::move(ahead_[aheadPosition_++]);
        return true;
    }

    StoreContext store_;
    FolderRow folder_;
    mutable std::vector<qint64> ids_;
    mutable std::vector<ItemRecord> ahead_; // read-ahead, valid while changes_ holds
    // The columns the read-ahead holds; none when it holds whole items.
    std::shared_ptr<const std::vector<bool>> aheadLoaded_;
    // The property columns asked of the items this collection gave out.
    std::shared_ptr<std::vector<bool>> asked_ =
        std::make_shared<std::vector<bool>>(Catalog::get().columns().size(), false);
    mutable size_t aheadPosition_ = 0;
    mutable quint64 generation_ = 0;
    // The store's change count when ahead_ was read; a different current count makes ahead_ stale.
    mutable quint64 changes_ = 0;
    mutable bool loaded_ = false;
    mutable bool idsComplete_ = false;
    // -1 means not counted since the last sync().
    mutable int count_ = -1; // the store's count while the IDs are not all read
};

class FoldersImpl;

class FolderImpl : public outlook::Folder {
public:
    FolderImpl(StoreContext store, FolderRow row)
        : store_(std::move(store)), row_(std::move(row)) {}

    QString name() const override {
        // The root folder shows the store's name rather than its own row name.
        return row_.role == QLatin1String("root") ? store_.name : row_.name;
    }
    QString entryId() const override {
        return makeEntryId(store_.file->storeId(), ObjectTag::Folder, row_.id);
    }
    QString storeId() const override { return store_.file->storeId(); }
    int defaultItemType() const override { return row_.itemType; }
    QString folderPath() const override {
        QStringList parts;
        FolderRow f = row_;
        // Walks up through parent rows until the root, at most 1000 steps, so a parent chain that
        // loops cannot hang it.
        for (int depth = 0; f.role != QLatin1String("root") && f.parent && depth < 1000; ++depth) {
            parts.prepend(f.name);
            f = store_.file->folder(f.parent);
        }
        parts.prepend(store_.name);
        // A folder Inbox under the root of store "Personal Folders" gives "\\Personal
        // Folders\Inbox".
        return QStringLiteral("\\\\") + parts.join(QLatin1Char('\\'));
    }
    std::unique_ptr<outlook::Folders> folders() override;
    std::unique_ptr<outlook::Items> items() override {
        return std::make_unique<ItemsImpl>(store_, row_);
    }
    void checkItemsWhole() override { store_.file->checkFolderItems(row_.id); }

    const StoreContext& store() const { return store_; }
    const FolderRow& row() const { return row_; }

private:
    StoreContext store_;
    FolderRow row_;
};

class FoldersImpl : public outlook::Folders {
public:
    // The subfolders are read once, at construction; folders added elsewhere afterwards are not
    // seen, while add() appends its own.
    FoldersImpl(StoreContext store, qint64 parent)
        : store_(std::move(store)), parent_(parent), rows_(store_.file->children(parent)) {}

    int count() const override { return int(rows_.size()); }
    std::unique_ptr<outlook::Folder> item(int index) override {
        if (index < 1 || index > count())
            throw Error(
                QStringLiteral("there is no subfolder %1 (there are %2)").arg(index).arg(count()));
        return std::make_unique<FolderImpl>(store_, rows_[size_t(index - 1)]);
    }
    // getFirst restarts the walk; getNext returns nullptr after the last folder.
    std::unique_ptr<outlook::Folder> getFirst() override {
        cursor_ = 0;
        return getNext();
    }
    std::unique_ptr<outlook::Folder> getNext() override {
        if (cursor_ >= rows_.size())
            return nullptr;
        return std::make_unique<FolderImpl>(store_, rows_[cursor_++]);
    }
    std::unique_ptr<outlook::Folder> add(const QString& name, int defaultItemType) override {
        FolderRow row = store_.file->addFolder(parent_, name, defaultItemType);
        rows_.push_back(row);
        return std::make_unique<FolderImpl>(store_, row);
    }

private:
    StoreContext store_;
    qint64 parent_;
    std::vector<FolderRow> rows_;
    size_t cursor_ = 0;
};

std::unique_ptr<outlook::Folders> FolderImpl::folders() {
    return std::make_unique<FoldersImpl>(store_, row_.id);
}

// The folder is read from the store afresh, so it reflects a move made since the item was read.
std::unique_ptr<outlook::Folder> ItemImpl::parent() {
    requireAlive();
    return std::make_unique<FolderImpl>(store_, store_.file->folder(record_.folder));
}

std::unique_ptr<outlook::Item> ItemImpl::move(outlook::Folder& target) {
    requireSaved();
    // Only folders of this library carry a store file to move into.
    auto* to = dynamic_cast<FolderImpl*>(&target);
    if (!to)
        throw Error(QStringLiteral("cannot move %1: the target folder is not of this library")
                        .arg(describe()));
    const FolderRow targetRow = to->store().file->folder(to->row().id);
    // The same StoreFile object means the same store, since the session's cache gives one object
    // per path; the item is then moved in place and read again whole.
    if (to->store().file == store_.file) {
        store_.moveItem(record_, targetRow.id);
        record_.folder = targetRow.id;
        ItemRecord moved;
        if (!store_.file->loadItem(record_.id, moved))
            throw Error(QStringLiteral("%1 vanished while it was moved").arg(describe()));
        return std::make_unique<ItemImpl>(store_, std::move(moved));
    }
    // Another store: the copy is written first and the original removed after it, so a
    // crash in between leaves two items rather than none. The copy in a local store
    // carries a mark that names this original until the original is gone: a move of
    // this item cut off in between is finished by the next one without a second copy.
    ItemRecord stored;
    if (!store_.file->loadItem(record_.id, stored))
        throw Error(QStringLiteral("%1 no longer exists").arg(describe()));
    const StoreContext& into = to->store();
    // A copy in a CardDAV store carries no mark; only local targets can finish an interrupted
    // move.
    const bool marked = !into.remote;
    const QString original = entryId();
    ItemRecord copy;
    bool copied = false;
    if (marked) {
        // A copy left by an earlier interrupted move of this same item is reused, and moved into
        // the target folder if it sits elsewhere, instead of writing a second copy.
        if (const std::optional<qint64> earlier = into.file->movedCopyOf(original)) {
            copied = into.file->loadItem(*earlier, copy);
            if (!copied)
                into.file->forgetMovedCopy(original); // the copy is gone since
            else if (copy.folder != targetRow.id) {
                into.moveItem(copy, targetRow.id);
                copy.folder = targetRow.id;
            }
        }
    }
    if (!copied) {
        // The copy starts with no attachments recorded; the attachment rows read here, with their
        // data, are written along with it.
        std::vector<AttachmentRow> attachments = store_.file->attachments(record_.id, true);
        copy = stored;
        copy.id = 0;
        copy.folder = targetRow.id;
        copy.attachCount = 0;
        copy.attachNames.clear();
        copy.attachBytes = 0;
        if (marked)
            into.file->saveMovedCopy(copy, attachments, original);
        else
            into.saveItem(copy, {}, attachments);
    }
    // The original stays where it was when its removal fails: the copy goes again, so
    // that the item is not there twice.
    const auto removeOriginal = [&](const auto& remove) {
        try {
            remove();
        } catch (const Error&) {
            try {
                ItemImpl(into, ItemRecord(copy)).remove(outlook::RemovePermanently);
                if (marked)
                    into.file->forgetMovedCopy(original);
            } catch (const Error&) {
            }
            throw;
        }
    };
    if (store_.remote) {
        removeOriginal([&] {
            store_.settleBatch();
            store_.remote->removeAfterCopy(*store_.file, stored);
        });
    } else if (store_.backing) {
        removeOriginal(
            [&] { store_.changeBacked([&] { store_.file->deleteItem(record_.id); }); });
    } else {
        // A plain local store deletes directly, with no cleanup of the copy should the delete
        // throw.
        store_.file->deleteItem(record_.id);
    }
    removed_ = true;
    // Dropping the mark can fail without harm to the move: the original is already gone.
    if (marked) {
        try {
            into.file->forgetMovedCopy(original);
        } catch (const Error&) {
            // A mark left behind names an original that is gone; nothing takes it up.
        }
    }
    return std::make_unique<ItemImpl>(into, std::move(copy));
}

class TransactionImpl : public outlook::Store::Transaction {
public:
    // The transaction is open from construction; the destructor rolls it back unless commit()
    // finished it.
    explicit TransactionImpl(std::shared_ptr<StoreFile> file) : file_(std::move(file)) {
        file_->beginTransaction();
    }
    ~TransactionImpl() override {
        if (!done_) {
            try {
                file_->rollbackTransaction();
            } catch (const Error&) {
                // Nothing more can be done; SQLite discards the open transaction anyway.
            }
        }
    }
    void commit() override {
        if (done_)
            throw Error(QStringLiteral("the transaction is already finished"));
        // done_ is set only after a successful commit, so a failed commit is still rolled back by
        // the destructor.
        file_->commitTransaction();
        done_ = true;
    }

private:
    std::shared_ptr<StoreFile> file_;
    bool done_ = false;
};

// The session's batch, begun by the first of nested Session::beginBatch calls; the inner
// ones join it and leave its commits to it.
class BatchImpl : public outlook::Session::Batch {
public:
    explicit BatchImpl(std::shared_ptr<ChangeBatch> batch) : batch_(std::move(batch)) {
        // Only the BatchImpl that found no batch running owns it; nested ones still call begin()
        // but leave commit and end to the owner.
        owner_ = !batch_->active();
        batch_->begin();
    }
    ~BatchImpl() override {
        if (owner_)
            batch_->end();
    }
    void commit() override {
        if (owner_)
            batch_->commit();
    }

private:
    std::shared_ptr<ChangeBatch> batch_;
    bool owner_ = false;
};

class StoreImpl : public outlook::Store {
public:
    explicit StoreImpl(StoreContext store) : store_(std::move(store)) {}
    QString name() const override { return store_.name; }
    QString entryId() const override { return store_.file->storeId(); }
    int kind() const override { return store_.kind; }
    std::unique_ptr<outlook::Folder> rootFolder() override {
        // Loading the CardDAV books or the vCard file happens here, on first request for the
        // folders, not when the store object is made.
        store_.load();
        return std::make_unique<FolderImpl>(store_, store_.file->root());
    }
    // Gives the Deleted Items folder without loading a CardDAV or vCard store's contents first.
    std::unique_ptr<outlook::Folder> deletedItemsFolder() override {
        return std::make_unique<FolderImpl>(store_, store_.file->deletedItems());
    }
    std::unique_ptr<Transaction> beginTransaction() override {
        return std::make_unique<TransactionImpl>(store_.file);
    }
    std::vector<outlook::ItemPair> keptApart() override { return keptApartPairs(*store_.file); }
    void keepApart(const std::vector<outlook::ItemPair>& pairs) override {
        corre::keepApart(*store_.file, pairs);
    }
    int forgetKeptApart(const QStringList& entryIds) override {
        return corre::forgetKeptApart(*store_.file, entryIds);
    }

private:
    StoreContext store_;
};

class StoresImpl : public outlook::Stores {
public:
    explicit StoresImpl(std::shared_ptr<SessionState> s) : s_(std::move(s)) {}
    int count() const override { return int(s_->profile->stores.size()); }
    std::unique_ptr<outlook::Store> item(int index) override {
        s_->requireLogon();
        if (index < 1 || index > count())
            throw Error(QStringLiteral("there is no store %1 (the profile has %2)")
                            .arg(index)
                            .arg(count()));
        // Store positions count from 1, as in the outlook interfaces.
        return std::make_unique<StoreImpl>(storeAt(s_, size_t(index - 1)));
    }

private:
    std::shared_ptr<SessionState> s_;
};

class SessionImpl : public outlook::Session {
public:
    explicit SessionImpl(const SessionOptions& options) : s_(std::make_shared<SessionState>()) {
        // The folder is normalised once so that the lock file, the profile and store paths all use
        // the same form.
        s_->profileFolder = QDir::cleanPath(
            options.profileFolder.isEmpty() ? defaultProfileFolder() : options.profileFolder);
        s_->ui = options.userInterface;
        if (options.passwordPrompt)
            s_->passwordPrompt = [prompt = options.passwordPrompt](const QString& store,
                                                                    const CardDavAccount& a) {
                return prompt(store, a.url, a.user);
            };
    }

    void logon() override {
        // A second logon keeps the profile and caches already loaded.
        if (s_->loggedOn)
            return;
        // The profile file is replaced whole by every change, so reading it needs no lock.
        if (Profile::exists(s_->profileFolder)) {
            s_->profile = Profile::load(s_->profileFolder);
            s_->loggedOn = true;
            return;
        }
        // The folder must exist before the lock file can be made in it.
        Profile::createFolder(s_->profileFolder);
        // Another session may be making the profile at this moment.
        const ProfileLock lock(s_->profileFolder);
        // Checked again under the lock: another session may have written the profile between the
        // first check and taking the lock.
        if (Profile::exists(s_->profileFolder)) {
            s_->profile = Profile::load(s_->profileFolder);
        } else {
            Profile profile(s_->profileFolder);
            // A new profile gets one local store, whose file lives in the profile folder.
            ProfileStore personal{QStringLiteral("Personal Folders"), 1,
                                  QStringLiteral("Personal Folders.sqlite"), std::nullopt};
            // A store file that an earlier, interrupted first log-on left is finished
            // (or taken as it is when it was finished); another program's file is refused.
            StoreFile::openOrCreate(profile.storePath(personal),
                                    StoreFile::CreateOptions{.standardFolders = true});
            profile.stores.push_back(personal);
            profile.save();
            s_->profile = std::move(profile);
        }
        s_->loggedOn = true;
    }
    bool loggedOn() const override { return s_->loggedOn; }
    void logoff() override {
        // Objects already handed out keep their store files through their own shared pointers;
        // only the session's caches are emptied.
        s_->loggedOn = false;
        s_->files.clear();
        s_->remotes.clear();
        s_->found.clear();
        s_->profile.reset();
    }
    void cleanup() override { logoff(); }
    QString outlookVersion() const override { return libraryVersion(); }

    std::unique_ptr<outlook::Stores> stores() override {
        s_->requireLogon();
        return std::make_unique<StoresImpl>(s_);
    }
    std::unique_ptr<outlook::Store> openStore(const QString& storeId) override {
        // The store is loaded right away, so a CardDAV store's server is contacted when the store
        // is opened.
        StoreContext store = storeById(s_, storeId);
        store.load();
        return std::make_unique<StoreImpl>(std::move(store));
    }
    std::unique_ptr<outlook::Folder> openFolder(const QString& entryId,
                                                const QString& storeId) override {
        auto [store, id] = locate(entryId, storeId, ObjectTag::Folder);
        auto row = store.file->findFolder(id);
        if (!row)
            throw Error(QStringLiteral("the folder %1 does not exist in the store \"%2\"")
                            .arg(entryId, store.name));
        return std::make_unique<FolderImpl>(store, *row);
    }
    std::unique_ptr<outlook::Item> openItem(const QString& entryId,
                                            const QString& storeId) override {
        auto [store, id] = locate(entryId, storeId, ObjectTag::Item);
        ItemRecord r;
        // Only the head is read; the item completes itself from the store when a value outside it
        // is asked for.
        if (!store.file->loadItemHead(id, r))
            throw Error(QStringLiteral("the item %1 does not exist in the store \"%2\"")
                            .arg(entryId, store.name));
        return std::make_unique<ItemImpl>(store, std::move(r), true);
    }

    std::unique_ptr<outlook::Folder> pickFolder() override {
        s_->requireLogon();
        if (!s_->ui)
            throw Error(QStringLiteral("cannot show the folder-selection dialog: the library's "
                                       "windows are not loaded"));
        return s_->ui->pickFolder(*this);
    }

    std::unique_ptr<outlook::Store> addStore(const QString& displayName, int kind,
                                             const QString& fileName) override {
        return add(displayName, kind, fileName, std::nullopt);
    }

    std::unique_ptr<outlook::Store> add(const QString& displayName, int kind,
                                        const QString& fileName,
                                        const std::optional<CardDavAccount>& carddav) {
        s_->requireLogon();
        // The name is trimmed; the file name is trimmed and normalised, so " ./a.sqlite " is
        // stored as "a.sqlite".
        const QString name = displayName.trimmed();
        if (name.isEmpty())
            throw Error(QStringLiteral("a store needs a name"));
        if (fileName.trimmed().isEmpty())
            throw Error(QStringLiteral("the store \"%1\" needs a file name").arg(name));
        ProfileStore entry{name, kind, QDir::cleanPath(fileName.trimmed()), carddav};
        // Computed against the current profile's folder, which is the folder update() reads below,
        // so the duplicate check compares like with like.
        const QString path = QFileInfo(s_->profile->storePath(entry)).absoluteFilePath();
        std::shared_ptr<StoreFile> file;
        // The profile as it is now, with the stores that other sessions and programs
        // added since this session read it: they are kept, and checked against.
        Profile updated = Profile::update(s_->profileFolder, [&](Profile& profile) {
            for (const ProfileStore& s : profile.stores) {
                // Names are compared without regard to case and files by absolute path, both
                // against the profile as it is on disk now; a duplicate throws inside update(), so
                // nothing is saved.
                if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                    throw Error(
                        QStringLiteral("the profile already has a store named \"%1\"").arg(s.name));
                if (QFileInfo(profile.storePath(s)).absoluteFilePath() == path)
                    throw Error(QStringLiteral("the file \"%1\" is already the store \"%2\"")
                                    .arg(path, s.name));
            }
            if (kind == kContactFileStoreKind) {
                // The vCard file stays as it is; the store's file is its cache.
                if (!QFileInfo(path).isFile())
                    throw Error(QStringLiteral("there is no contact file \"%1\"").arg(path));
                const QString cache = ContactFileStore::cachePath(profile.folder(), path);
                QDir().mkpath(QFileInfo(cache).absolutePath());
                file = StoreFile::openOrCreate(cache, StoreFile::CreateOptions{});
                file->setBatch(s_->batch, false);
                profile.stores.push_back(entry);
                return;
            }
            QDir().mkpath(QFileInfo(path).absolutePath());
            // An existing store file is added as it is, one that an interrupted creation
            // left is finished; anything else there is refused.
            file = StoreFile::openOrCreate(path, StoreFile::CreateOptions{});
            if (carddav)
                carddav::CardDavStore::prepareCache(*file);
            // Same batch rule as SessionState::file(): a CardDAV cache commits each change by
            // itself.
            file->setBatch(s_->batch, !carddav);
            profile.stores.push_back(entry);
        });
        // The session adopts the profile as written, with any stores others added, so store
        // positions may have shifted and the ID cache is cleared below.
        s_->profile = std::move(updated);
        // Replaces any file cached for this path with the one just opened.
        s_->files.insert_or_assign(path, file);
        s_->found.clear();
        return std::make_unique<StoreImpl>(
            StoreContext{s_, file, entry.name, entry.kind, s_->remote(entry), s_->backing(entry)});
    }

    QString profileFolder() const override { return s_->profileFolder; }

    QString beginRemovalRun(const QString& method, int keepDays) override {
        s_->requireLogon();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto run = std::make_shared<JournalRun>();
        // The ID is the UTC start time followed by four uppercase hex digits from a random number
        // below 0x10000; a random 58 gives "003A".
        run->id = now.toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
                  QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(0x10000), 4, 16,
                                           QLatin1Char('0')).toUpper();
        run->method = method;
        run->started = now.toSecsSinceEpoch();
        // A negative number of days is taken as 0.
        run->keepDays = std::max(0, keepDays);
        s_->run = run;
        // Stores already open start recording the run now; stores opened later pick it up from
        // `run` when SessionState opens them.
        setJournals(run);
        return run->id;
    }
    void endRemovalRun() override {
        s_->run.reset();
        setJournals(nullptr);
    }

    std::vector<outlook::RemovalRunRecord> removalRuns() override {
        std::vector<outlook::RemovalRunRecord> runs;
        // Opens every store of the profile to read its journal; stores that fail to open are left
        // out.
        for (const JournalStore& store : journalStores()) {
            const QString& name = store.name;
            for (const journal::RunRow& row : journal::runs(*store.file)) {
                // A run that touched several stores is one record, with its item and pending
                // counts summed and each store named.
                auto it = std::find_if(runs.begin(), runs.end(),
                                       [&](const auto& r) { return r.id == row.id; });
                if (it == runs.end()) {
                    runs.push_back({row.id, QDateTime::fromSecsSinceEpoch(row.started).toUTC(),
                                    row.method, 0, 0, {}});
                    it = runs.end() - 1;
                }
                it->items += row.items;
                it->pending += row.pending;
                it->stores << name;
            }
        }
        // Newest run first; stable_sort keeps runs with the same start time in the order found.
        std::stable_sort(runs.begin(), runs.end(),
                         [](const auto& a, const auto& b) { return a.started > b.started; });
        return runs;
    }

    outlook::UndoOutcome undoRemovalRun(const QString& runId, bool dryRun,
                                        const std::function<bool(int, int)>& progress) override {
        const std::vector<JournalStore> files = journalStores();
        QString id = runId.trimmed();
        // No run ID given means the most recent recorded run.
        if (id.isEmpty()) {
            const auto runs = removalRuns();
            if (runs.empty())
                throw Error(QStringLiteral("no removal run is recorded in the stores of the profile"));
            id = runs.front().id;
        }
        struct Pending {
            std::shared_ptr<StoreFile> file;
            journal::Entry entry;
            // The server of a CardDAV store, which takes the change back first.
            std::shared_ptr<carddav::CardDavStore> remote;
        };
        std::vector<Pending> pending;
        bool known = false;
        for (const JournalStore& store : files) {
            // Only stores whose journal records this run take part; the run is unknown when none
            // does.
            if (!journal::hasRun(*store.file, id))
                continue;
            known = true;
            for (journal::Entry& e : journal::pendingEntries(*store.file, id))
                pending.push_back({store.file, std::move(e), store.remote});
        }
        const auto undo = [&](const Pending& p) {
            return p.remote ? p.remote->undoEntry(*p.file, p.entry, dryRun)
                            : journal::undoEntry(*p.file, p.entry, dryRun);
        };
        if (!known)
            throw Error(QStringLiteral("no removal run \"%1\" is recorded in the stores of the "
                                       "profile").arg(id));
        outlook::UndoOutcome outcome;
        outcome.runId = id;
        // The run is known but has nothing pending, so it was already undone.
        if (pending.empty()) {
            outcome.alreadyUndone = true;
            return outcome;
        }
        // A move to another store wrote a copy there and then removed the original: the
        // original comes back first and the copy goes after it, so that a break in between
        // leaves both rather than neither.
        std::map<QString, size_t> copyOf; // original's entry ID -> its copy's entry
        // Maps each original's entry ID to the pending "create" entry of the copy that a move
        // wrote in another store.
        for (size_t i = 0; i < pending.size(); ++i)
            if (pending[i].entry.kind == QLatin1String("create") && !pending[i].entry.origin.isEmpty())
                copyOf[pending[i].entry.origin] = i;
        std::set<QString> deletedOriginals; // originals whose removal is pending
        for (const Pending& p : pending)
            if (p.entry.kind == QLatin1String("delete"))
                deletedOriginals.insert(makeEntryId(p.file->storeId(), ObjectTag::Item, p.entry.item));
        std::vector<bool> done(pending.size(), false);
        const int total = int(pending.size());
        int count = 0;
        const auto itemId = [](const Pending& p) {
            return makeEntryId(p.file->storeId(), ObjectTag::Item, p.entry.item);
        };
        const auto take = [&](const journal::EntryOutcome& r, const Pending& p) {
            if (r.reversed) {
                ++outcome.reversed;
                outcome.changes << r.what;
                outcome.items << itemId(p);
            }
            outcome.left << r.left;
        };
        for (size_t i = 0; i < pending.size(); ++i) {
            if (done[i])
                continue;
            // A copy goes with its original, below.
            if (pending[i].entry.kind == QLatin1String("create") &&
                deletedOriginals.count(pending[i].entry.origin) != 0)
                continue;
            // Returning false from the progress callback stops the undo; entries undone so far
            // stay undone.
            if (progress && !progress(count, total)) {
                outcome.cancelled = true;
                break;
            }
            Pending& p = pending[i];
            done[i] = true;
            // A move's original and copy count as two of `total`, so the progress reaches `total`
            // also when pairs are handled together.
            ++count;
            const QString entryId = itemId(p);
            const auto copy = copyOf.find(entryId);
            if (p.entry.kind == QLatin1String("delete") && copy != copyOf.end() &&
                !done[copy->second]) {
                Pending& c = pending[copy->second];
                done[copy->second] = true;
                ++count;
                // A copy changed since the move is left in place, and so is its original, so that
                // neither change is lost; both entries are marked left unless this is a dry run.
                const QString changed = journal::changedSince(*c.file, c.entry);
                if (!changed.isEmpty()) {
                    outcome.left << changed;
                    if (!dryRun) {
                        journal::markLeft(*p.file, p.entry);
                        journal::markLeft(*c.file, c.entry);
                    }
                    continue;
                }
                // The original comes back first; only when it did is the copy removed, otherwise
                // the copy's entry is marked left so the item is kept once.
                const journal::EntryOutcome back = undo(p);
                take(back, p);
                if (back.reversed) {
                    const journal::EntryOutcome gone = undo(c);
                    outcome.left << gone.left;
                    if (gone.reversed)
                        outcome.items << itemId(c);
                } else if (!dryRun) {
                    journal::markLeft(*c.file, c.entry);
                }
                continue;
            }
            // A copy whose original is neither pending in this run nor present in a store stays,
            // as it is the only remaining form of the item.
            if (p.entry.kind == QLatin1String("create") && !p.entry.origin.isEmpty() &&
                !originExists(files, p.entry.origin)) {
                // The original is not back: the copy is all there is of the item.
                outcome.left << QStringLiteral("the copy %1 stays: its original is not back")
                                    .arg(p.entry.origin);
                if (!dryRun)
                    journal::markLeft(*p.file, p.entry);
                continue;
            }
            take(undo(p), p);
        }
        // A final call reports the finished count, unless the callback itself cancelled.
        if (progress && !outcome.cancelled)
            progress(count, total);
        return outcome;
    }

    std::unique_ptr<Batch> beginBatch() override {
        s_->requireLogon();
        return std::make_unique<BatchImpl>(s_->batch);
    }

    StoreContext context(const QString& storeId) { return storeById(s_, storeId); }

private:
    void setJournals(const std::shared_ptr<const JournalRun>& run) {
        // Nothing to do when not logged on.
        if (!s_->profile)
            return;
        for (const ProfileStore& entry : s_->profile->stores) {
            // Only local stores already open are set; CardDAV caches journal through their
            // servers, and other stores get the run when they are opened.
            if (entry.carddav || !s_->isOpen(entry))
                continue;
            s_->file(entry)->setJournal(run);
        }
        // A CardDAV store records its changes itself, with the cards they touch.
        for (const auto& [path, remote] : s_->remotes)
            remote->setJournal(run);
    }

    // A store of the profile whose file keeps a journal: a local store, or a CardDAV
    // store's cache with its server.
    struct JournalStore {
        QString name;
        std::shared_ptr<StoreFile> file;
        std::shared_ptr<carddav::CardDavStore> remote;
    };
    // The stores of the profile that open, with their names; a CardDAV store's server
    // is not asked.
    std::vector<JournalStore> journalStores() {
        s_->requireLogon();
        std::vector<JournalStore> stores;
        for (const ProfileStore& entry : s_->profile->stores) {
            try {
                stores.push_back({entry.name, s_->file(entry), s_->remote(entry)});
            } catch (const Error&) {
                // A store that does not open has nothing to list or undo here.
            }
        }
        return stores;
    }

    static bool originExists(const std::vector<JournalStore>& stores, const QString& entryId) {
        // An entry ID that does not parse, or whose store is not among the stores that opened,
        // counts as not present.
        const auto parsed = parseEntryId(entryId);
        if (!parsed)
            return false;
        for (const JournalStore& store : stores)
            if (store.file->storeId() == parsed->storeId)
                return journal::itemExists(*store.file, parsed->id);
        return false;
    }

    std::pair<StoreContext, qint64> locate(const QString& entryId, const QString& storeId,
                                           ObjectTag tag) {
        s_->requireLogon();
        const auto parsed = parseEntryId(entryId);
        const QString what =
            tag == ObjectTag::Folder ? QStringLiteral("folder") : QStringLiteral("item");
        if (!parsed || parsed->tag != tag)
            throw Error(
                QStringLiteral("\"%1\" is not the entry ID of a %2").arg(entryId.left(200), what));
        // The store ID may be empty, meaning the entry ID's own store; otherwise it must match
        // that store exactly or in trimmed upper case.
        if (storeId != parsed->storeId && !storeId.trimmed().isEmpty() &&
            storeId.trimmed().toUpper() != parsed->storeId)
            throw Error(QStringLiteral("the %1 %2 does not belong to the store %3")
                            .arg(what, entryId, storeId));
        return {storeById(s_, parsed->storeId), parsed->id};
    }

    std::shared_ptr<SessionState> s_;
};

} // namespace

std::unique_ptr<outlook::Store> addCardDavStore(outlook::Session& session,
                                               const QString& displayName,
                                               const CardDavAccount& account,
                                               const QString& fileName) {
    // Only a session made by createSession can add a CardDAV store.
    auto* impl = dynamic_cast<SessionImpl*>(&session);
    if (!impl)
        throw Error(QStringLiteral("the session is not one of this library"));
    return impl->add(displayName, kCardDavStoreKind, fileName, account);
}

CardDavSyncFigures syncCardDavStore(outlook::Session& session, const QString& storeId) {
    auto* impl = dynamic_cast<SessionImpl*>(&session);
    if (!impl)
        throw Error(QStringLiteral("the session is not one of this library"));
    const StoreContext store = impl->context(storeId);
    if (!store.remote)
        throw Error(QStringLiteral("the store \"%1\" is not a CardDAV store").arg(store.name));
    // Synchronises now, whether or not the store's books were already loaded in this session.
    const auto f = store.remote->sync(*store.file);
    return {f.books, f.fetched, f.removed, f.unreadable, f.requests};
}

void checkFolder(outlook::Folder& folder) {
    folder.checkItemsWhole();
}

void removeEmptyFolder(outlook::Folder& folder) {
    // Only folders of this library carry the store file and row needed to remove them.
    auto* own = dynamic_cast<FolderImpl*>(&folder);
    if (!own)
        throw Error(QStringLiteral("the folder \"%1\" is not one of this library's folders")
                        .arg(folder.name()));
    own->store().file->removeEmptyFolder(own->row().id);
}

std::unique_ptr<outlook::Session> createSession(const QString& profileFolder) {
    // The default options leave the user interface and password prompt unset.
    SessionOptions options;
    options.profileFolder = profileFolder;
    return createSession(options);
}

std::unique_ptr<outlook::Session> createSession(const SessionOptions& options) {
    return std::make_unique<SessionImpl>(options);
}

QString defaultProfileFolder() {
    return outlook::userAppDataFolder() + QStringLiteral("/Corvane/Profiles/Default");
}

QString libraryVersion() {
    return QStringLiteral(CORRE_VERSION) + QStringLiteral(".0");
}

} // namespace corre
