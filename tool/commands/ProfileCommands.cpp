// set-password, rename-store, remove-store, remove-folder, empty-deleted: changing the
// stores and folders that are there.
#include "../Command.h"
#include "../StoreAccess.h"
#include "corre/Session.h"
#include "corre/carddav/Keyring.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace twsp::storetool {

namespace {

// The profile's entry of the store `name` (letter case ignored); ToolError(ExitNotFound)
// when it has none.
corre::ProfileStore& profileEntry(corre::Profile& profile, const QString& name) {
    // The name is trimmed and compared without regard to letter case. The first matching entry in
    // profile order is returned as a reference into `profile`.
    for (corre::ProfileStore& s : profile.stores)
        if (s.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return s;
    throw ToolError(ExitNotFound,
                    QString("the profile has no store named \"%1\" (see: twsp-store stores)")
                        .arg(name));
}

// Changes the profile under its lock; an outlook::Error becomes ToolError(ExitStoreFailure).
corre::Profile changeProfile(const QString& folder,
                             const std::function<void(corre::Profile&)>& change) {
    // Returns the profile as Profile::update returns it. The `change` callback may throw to
    // abandon the change.
    return storeOperation([&] { return corre::Profile::update(folder, change); });
}

QString plural(int n, const char* one, const char* many) {
    // %L1 groups the digits by locale. Only n == 1 takes the singular, so 0 gives "0 items".
    return QString("%L1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

class SetPasswordCommand : public Command {
public:
    QString name() const override { return "set-password"; }
    QString synopsis() const override {
        return "set-password NAME (--password-command CMD | --password-stdin | --keyring)";
    }
    QString description() const override {
        return "Changes how the CardDAV store NAME gets its password. --password-command "
               "records CMD (run through /bin/sh -c; its first line of output is the "
               "password). --keyring reads the password from standard input and keeps it in "
               "the desktop's keyring (a Secret Service such as GNOME Keyring or KWallet), "
               "where Twinsweep's window and every later run find it; it fails (exit 5) "
               "where no keyring can be reached. --password-stdin does the same where a "
               "keyring can be reached; elsewhere the profile records no way to get the "
               "password, and later runs ask for it on standard input. The password itself "
               "is never written to the profile.";
    }
    OptionSpec options() const override {
        return {{"--password-command"}, {"--password-stdin", "--keyring"}};
    }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (arguments.positional.size() != 1)
            throw ToolError(ExitUsage, "set-password needs exactly one store NAME");
        // Counts how many of the three ways were given. None, or more than one, is a usage error.
        const int ways = int(arguments.has("--password-command")) +
                         int(arguments.has("--password-stdin")) + int(arguments.has("--keyring"));
        if (ways != 1)
            throw ToolError(ExitUsage, "set-password needs one of --password-command, "
                                       "--password-stdin or --keyring");
        // A command made only of whitespace is refused like an empty one.
        if (arguments.has("--password-command") &&
            arguments.value("--password-command").trimmed().isEmpty())
            throw ToolError(ExitUsage, "--password-command needs a command");
        const QString name = arguments.positional.first();
        auto session = context.logon();
        const QString folder = session->profileFolder();
        // The store must be a CardDAV store with a user before a password is read.
        corre::ProfileStore entry = [&] {
            corre::Profile profile = storeOperation([&] { return corre::Profile::load(folder); });
            return profileEntry(profile, name);
        }();
        if (!entry.carddav)
            throw ToolError(ExitNotFound,
                            QString("the store \"%1\" is no CardDAV store: it needs no password")
                                .arg(entry.name));
        if (entry.carddav->user.isEmpty())
            throw ToolError(ExitUsage,
                            QString("the CardDAV store \"%1\" has no user: it logs on without a "
                                    "password")
                                .arg(entry.name));

        // This copy is changed in the branches below and written back as a whole into the profile
        // at the end.
        corre::CardDavAccount account = *entry.carddav;
        QString said;
        if (arguments.has("--password-command")) {
            account.passwordCommand = arguments.value("--password-command");
            account.keyring = false;
            said = QString("The store \"%1\" now gets its password from the command %2.\n")
                       .arg(entry.name, account.passwordCommand);
        } else {
            const QString password =
                readPassword(QString("Password of %1 at %2: ").arg(account.user, account.url));
            if (password.isEmpty())
                throw ToolError(ExitUsage, "no password was given on standard input");
            // An empty result means the keyring stored the password. Otherwise `kept` is the
            // reason for the failure, which is shown in the messages below.
            const QString kept = corre::keyring::write(account, password);
            // Both --keyring and --password-stdin take this path when the keyring accepted the
            // password. The command is cleared so that only the keyring is recorded.
            if (kept.isEmpty()) {
                account.passwordCommand.clear();
                account.keyring = true;
                said = QString("The password of the store \"%1\" is kept in the desktop's "
                               "keyring.\n")
                           .arg(entry.name);
            } else if (arguments.has("--keyring")) {
                throw ToolError(ExitStoreFailure,
                                QString("the password could not be kept in the desktop's "
                                        "keyring: %1; nothing was changed")
                                    .arg(kept));
            } else {
                // The --password-stdin fallback records neither a command nor the keyring, so
                // nothing about the password is written.
                account.passwordCommand.clear();
                account.keyring = false;
                said = QString("No keyring could keep the password (%1): later runs ask for "
                               "the password of the store \"%2\" on standard input, and "
                               "Twinsweep's window asks for it.\n")
                           .arg(kept, entry.name);
            }
        }
        // The entry is looked up again by name, this time inside the locked profile, and only its
        // carddav part is replaced. If that store has been renamed or removed since the first
        // load, profileEntry throws ExitNotFound.
        changeProfile(folder, [&](corre::Profile& profile) {
            profileEntry(profile, entry.name).carddav = account;
        });
        context.out << said;
        return ExitOk;
    }
};

class RenameStoreCommand : public Command {
public:
    QString name() const override { return "rename-store"; }
    QString synopsis() const override { return "rename-store OLD NEW"; }
    QString description() const override {
        return "Gives the store OLD the name NEW. Its file keeps its name; Twinsweep's "
               "remembered folder ticks and move target stay with the store.";
    }
    OptionSpec options() const override { return {{}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (arguments.positional.size() != 2)
            throw ToolError(ExitUsage, "rename-store needs the store's name and its new name");
        const QString oldName = arguments.positional[0];
        // The new name is trimmed here, and the old name is trimmed inside profileEntry. A new
        // name made only of spaces is refused.
        const QString newName = arguments.positional[1].trimmed();
        if (newName.isEmpty())
            throw ToolError(ExitUsage, "a store needs a name");
        auto session = context.logon();
        QString was;
        changeProfile(session->profileFolder(), [&](corre::Profile& profile) {
            corre::ProfileStore& entry = profileEntry(profile, oldName);
            // The entry being renamed is skipped, so a change of letter case only, such as
            // "contacts" to "Contacts", is allowed. Any other store with the same name in any
            // letter case is refused.
            for (const corre::ProfileStore& other : profile.stores)
                if (&other != &entry &&
                    other.name.compare(newName, Qt::CaseInsensitive) == 0)
                    throw ToolError(ExitNotFound,
                                    QString("the profile already has a store named \"%1\"")
                                        .arg(other.name));
            // Keeps the stored spelling of the old name for the message, not the spelling typed on
            // the command line.
            was = entry.name;
            entry.name = newName;
        });
        context.out << QString("Renamed the store \"%1\" to \"%2\".\n").arg(was, newName);
        return ExitOk;
    }
};

class RemoveStoreCommand : public Command {
public:
    QString name() const override { return "remove-store"; }
    QString synopsis() const override { return "remove-store NAME [--delete-file]"; }
    QString description() const override {
        return "Takes the store NAME out of the profile. Its file stays where it is (the "
               "command says where) unless --delete-file is given: then the file is deleted "
               "with its side files (-wal, -shm, -journal, -sessions), and everything in the "
               "store is gone for good (a CardDAV store's address books stay on the server). "
               "Close Twinsweep's window before deleting a store's file.";
    }
    OptionSpec options() const override { return {{}, {"--delete-file"}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (arguments.positional.size() != 1)
            throw ToolError(ExitUsage, "remove-store needs exactly one store NAME");
        auto session = context.logon();
        corre::ProfileStore removed;
        QString path;
        bool passwordShared = false;
        changeProfile(session->profileFolder(), [&](corre::Profile& profile) {
            corre::ProfileStore& entry = profileEntry(profile, arguments.positional.first());
            // The entry is copied before the erase, because the erase invalidates the reference
            // `entry`.
            removed = entry;
            path = profile.storePath(entry);
            // profileEntry returns a reference, so the iterator is rebuilt from the entry's offset
            // in the stores' contiguous data.
            const auto at = profile.stores.begin() + (&entry - profile.stores.data());
            profile.stores.erase(at);
            // Runs after the erase, so it only looks at the remaining stores. It finds whether any
            // of them keeps its password in the keyring under the same key as the removed store.
            for (const corre::ProfileStore& other : profile.stores)
                passwordShared = passwordShared ||
                                 (other.carddav && removed.carddav && other.carddav->keyring &&
                                  corre::keyring::key(*other.carddav) ==
                                      corre::keyring::key(*removed.carddav));
        });
        // The session is ended after the profile change and before the keyring entry and the files
        // are touched.
        session.reset();
        // The keyring's password goes with the last store of its account.
        if (removed.carddav && removed.carddav->keyring && !passwordShared)
            corre::keyring::remove(*removed.carddav);
        if (!arguments.has("--delete-file")) {
            context.out << QString("Removed the store \"%1\" from the profile; its file %2 is "
                                   "kept.\n")
                               .arg(removed.name, QDir::toNativeSeparators(path));
            return ExitOk;
        }
        QStringList failed;
        // The empty suffix stands for the store file itself, and the side files follow it.
        for (const QString& suffix : {QString(), QString("-wal"), QString("-shm"),
                                      QString("-journal"), QString("-sessions")}) {
            const QString file = path + suffix;
            // Files that do not exist are skipped. A file that cannot be deleted is noted, and the
            // remaining files are still tried.
            if (QFileInfo(file).isFile() && !QFile::remove(file))
                failed << file;
        }
        // By this point the store is already out of the profile. A deletion failure is reported
        // with that fact and the names of the files that remain.
        if (!failed.isEmpty())
            throw ToolError(ExitStoreFailure,
                            QString("the store \"%1\" was removed from the profile, but %2 could "
                                    "not be deleted")
                                .arg(removed.name, failed.join(", ")));
        context.out << QString("Removed the store \"%1\" and deleted its file %2.\n")
                           .arg(removed.name, QDir::toNativeSeparators(path));
        return ExitOk;
    }
};

// The items and subfolders below `folder`, counted.
struct Contents {
    int items = 0;
    int folders = 0;
};

// Counts the items at every depth and each folder below `folder`, but not `folder` itself. For
// example, a folder with 3 items holding subfolder A (2 items), which holds B (1 item), gives
// items 6 and folders 2.
Contents countContents(outlook::Folder& folder) {
    Contents c;
    c.items = folder.items()->count();
    auto folders = folder.folders();
    for (auto f = folders->getFirst(); f; f = folders->getNext()) {
        const Contents below = countContents(*f);
        c.items += below.items;
        c.folders += 1 + below.folders;
    }
    return c;
}

// Removes every item below `folder` (to "Deleted Items", or for good) and its subfolders;
// the folder itself stays.
void emptyFolder(outlook::Folder& folder, int removeFlags) {
    auto folders = folder.folders();
    // The subfolders are gathered before any is removed, so the getFirst/getNext walk is not run
    // over a collection that is changing.
    std::vector<std::unique_ptr<outlook::Folder>> children;
    for (auto f = folders->getFirst(); f; f = folders->getNext())
        children.push_back(std::move(f));
    for (auto& child : children) {
        // Each child is emptied recursively first, so it is empty when it is handed to
        // corre::removeEmptyFolder.
        emptyFolder(*child, removeFlags);
        corre::removeEmptyFolder(*child);
    }
    auto items = folder.items();
    // Items are removed from the highest index down, so removing one does not shift the indices
    // still to be visited.
    for (int i = items->count(); i >= 1; --i)
        items->item(i)->remove(removeFlags);
}

// Reads the profile again and matches the store by name without regard to letter case. A store
// that the profile does not list counts as not CardDAV.
bool isCardDavStore(outlook::Session& session, const QString& storeName) {
    const corre::Profile profile =
        storeOperation([&] { return corre::Profile::load(session.profileFolder()); });
    for (const corre::ProfileStore& s : profile.stores)
        if (s.name.compare(storeName, Qt::CaseInsensitive) == 0)
            return s.carddav.has_value();
    return false;
}

class RemoveFolderCommand : public Command {
public:
    QString name() const override { return "remove-folder"; }
    QString synopsis() const override { return "remove-folder --store NAME PATH"; }
    QString description() const override {
        return "Removes the folder PATH (also given as --folder PATH) of the store NAME with "
               "its subfolders; the items in them go to the store's \"Deleted Items\", from "
               "where they can be moved back. The store's \"Deleted Items\" itself is never "
               "removed, nor a folder of a CardDAV store (the address books of the server: "
               "remove those on the server).";
    }
    OptionSpec options() const override { return {{"--store", "--folder"}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        const QString storeName = arguments.required("--store");
        // --folder is put in front of the positional paths. Giving both, or two positional paths,
        // leaves two paths and is a usage error.
        QStringList paths = arguments.positional;
        if (arguments.has("--folder"))
            paths.prepend(arguments.value("--folder"));
        if (paths.size() != 1)
            throw ToolError(ExitUsage, "remove-folder needs exactly one folder PATH");
        const QString path = paths.first();
        // The result is unused. The path is only checked here, before logging on.
        folderNames(path);
        auto session = context.logon();
        auto store = findStore(*session, storeName);
        if (isCardDavStore(*session, store->name()))
            throw ToolError(ExitUsage,
                            QString("the folders of the CardDAV store \"%1\" are the address "
                                    "books of its server: remove an address book on the server")
                                .arg(store->name()));
        auto folder = findFolder(*store, path);
        if (!folder)
            throw ToolError(ExitNotFound,
                            QString("the store \"%1\" has no folder %2").arg(store->name(), path));
        // "Deleted Items" is recognised by its entry ID, not by its name, so a folder with that
        // name elsewhere is not mistaken for it.
        const bool deletedItems = storeOperation(
            [&] { return folder->entryId() == store->deletedItemsFolder()->entryId(); });
        if (deletedItems)
            throw ToolError(ExitUsage,
                            QString("\"Deleted Items\" is where the store \"%1\" keeps what is "
                                    "deleted: it cannot be removed (to empty it: twsp-store "
                                    "empty-deleted --store \"%1\")")
                                .arg(store->name()));
        // The folder's path is read before the removal, because the folder is gone afterwards.
        const QString shown = storeOperation([&] { return folder->folderPath(); });
        // The contents are counted before the emptying, so the message can report what was moved.
        // The emptying and the removal of the folder run in one transaction that is committed only
        // after both have finished.
        const Contents contents = storeOperation([&] {
            const Contents c = countContents(*folder);
            const auto transaction = store->beginTransaction();
            emptyFolder(*folder, outlook::RemoveToDeletedItems);
            corre::removeEmptyFolder(*folder);
            transaction->commit();
            return c;
        });
        context.out << QString("Removed the folder %1").arg(shown);
        // The subfolder part is added only when there were subfolders. The item count is always
        // printed, even when it is 0.
        if (contents.folders)
            context.out << " with " << plural(contents.folders, "subfolder", "subfolders");
        context.out << QString("; %1 went to \"Deleted Items\".\n")
                           .arg(plural(contents.items, "item", "items"));
        return ExitOk;
    }
};

class EmptyDeletedCommand : public Command {
public:
    QString name() const override { return "empty-deleted"; }
    QString synopsis() const override { return "empty-deleted --store NAME [--yes]"; }
    QString description() const override {
        return "Deletes everything in the \"Deleted Items\" folder of the store NAME for good "
               "(its items and its subfolders). Without --yes it only says how many items "
               "would go and changes nothing.";
    }
    OptionSpec options() const override { return {{"--store"}, {"--yes"}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "empty-deleted takes its store as --store NAME");
        const QString storeName = arguments.required("--store");
        auto session = context.logon();
        auto store = findStore(*session, storeName);
        // The "Deleted Items" folder is fetched once and is used both for the count and for the
        // emptying.
        auto deleted = storeOperation([&] { return store->deletedItemsFolder(); });
        const Contents contents = storeOperation([&] { return countContents(*deleted); });
        QString what = plural(contents.items, "item", "items");
        if (contents.folders)
            what += " and " + plural(contents.folders, "folder", "folders");
        // An empty folder is reported and ends the command with ExitOk, whether or not --yes was
        // given.
        if (contents.items == 0 && contents.folders == 0) {
            context.out << QString("\"Deleted Items\" of the store \"%1\" is empty.\n")
                               .arg(store->name());
            return ExitOk;
        }
        // Without --yes, the command only reports the counts and changes nothing.
        if (!arguments.has("--yes")) {
            context.out << QString("\"Deleted Items\" of the store \"%1\" holds %2; run again "
                                   "with --yes to delete them for good.\n")
                               .arg(store->name(), what);
            return ExitOk;
        }
        storeOperation([&] {
            const auto transaction = store->beginTransaction();
            // The items are removed permanently, and emptyFolder leaves the "Deleted Items" folder
            // itself in place.
            emptyFolder(*deleted, outlook::RemovePermanently);
            transaction->commit();
        });
        context.out << QString("Deleted %1 for good from \"Deleted Items\" of the store \"%2\".\n")
                           .arg(what, store->name());
        return ExitOk;
    }
};

} // namespace

std::unique_ptr<Command> makeSetPasswordCommand() {
    return std::make_unique<SetPasswordCommand>();
}
std::unique_ptr<Command> makeRenameStoreCommand() {
    return std::make_unique<RenameStoreCommand>();
}
std::unique_ptr<Command> makeRemoveStoreCommand() {
    return std::make_unique<RemoveStoreCommand>();
}
std::unique_ptr<Command> makeRemoveFolderCommand() {
    return std::make_unique<RemoveFolderCommand>();
}
std::unique_ptr<Command> makeEmptyDeletedCommand() {
    return std::make_unique<EmptyDeletedCommand>();
}

} // namespace twsp::storetool
