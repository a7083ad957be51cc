#pragma once
// Finding and creating stores and folders by name for the commands.

#include "Command.h"
#include "corre/Profile.h"

#include <optional>

#include <QString>

namespace twsp::storetool {

// A line of standard input with the echo off when it is a terminal (then `prompt`
// is shown on standard error first), without its line break.
QString readPassword(const QString& prompt);
// The password of a CardDAV store for this run (given with --password-stdin): the
// sessions of this run take it instead of asking.
void rememberPassword(const QString& storeName, const QString& password);
// The password of a CardDAV store without a password command: the one given in this
// run, else read from standard input (asked once per store and run).
QString readPasswordFor(const QString& store, const QString& url, const QString& user);

// The store named `name` (letter case ignored); ToolError(ExitNotFound) when the
// profile has none, ToolError(ExitStoreFailure) when its file is refused.
std::unique_ptr<outlook::Store> findStore(outlook::Session& session, const QString& name);
// nullptr when the profile has no such store.
std::unique_ptr<outlook::Store> findStoreOrNull(outlook::Session& session, const QString& name);

// A new store of the given kind in a file named after it inside the profile folder;
// with `carddav`, the store of that account, the file its cache.
std::unique_ptr<outlook::Store>
createStore(outlook::Session& session, const QString& name, int kind,
            const std::optional<corre::CardDavAccount>& carddav = std::nullopt);
// The file name a store of that name gets: letters, digits, blanks, '-', '_' and '.'
// of the name (others become '_'), never a path, never hidden, never empty.
QString storeFileName(const QString& storeName);

// Folder names of a PATH ("Contacts/Friends"); ToolError(ExitUsage) for an empty name.
QStringList folderNames(const QString& path);
// The folder at PATH below the store's top folder; nullptr when it does not exist.
std::unique_ptr<outlook::Folder> findFolder(outlook::Store& store, const QString& path);
struct FolderCreation {
    int itemType = outlook::ContactItem;
    bool createParents = true;
};
// Creates the folder at PATH (and missing parents, of the same type).
std::unique_ptr<outlook::Folder> createFolder(outlook::Store& store, const QString& path,
                                              const FolderCreation& options);

// --store NAME and --folder PATH of a command that works on one folder.
struct FolderArguments {
    QString store;
    QString path;
};
// ToolError(ExitUsage) when either is missing or the path is no folder path.
FolderArguments folderArguments(const Arguments& arguments);

// A new store or folder, said on the command's output ("Added the store ...",
// "Added the contact folder ...").
std::unique_ptr<outlook::Store> addStore(CommandContext& context, outlook::Session& session,
                                         const QString& name, int kind);
std::unique_ptr<outlook::Folder> addFolder(CommandContext& context, outlook::Store& store,
                                           const QString& path, const FolderCreation& options);
// The folder at PATH; a contact folder is added there when the store has none.
std::unique_ptr<outlook::Folder>
folderOrNewContactFolder(CommandContext& context, outlook::Store& store, const QString& path);

// "contact", "mail", ... for an item-type code.
QString itemTypeName(int itemType);
// -1 for an unknown name.
int itemTypeFromName(const QString& name);

// An operation on the store; an outlook::Error becomes ToolError(ExitStoreFailure).
template <class F> auto storeOperation(F&& operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const outlook::Error& e) {
        throw ToolError(ExitStoreFailure, e.message());
    }
}

} // namespace twsp::storetool
