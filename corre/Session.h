#pragma once
// The message-store library: sessions on a profile of local SQLite stores, behind
// the application's messaging interfaces (outlook/Outlook.h).

#include "corre/Profile.h"
#include "outlook/Outlook.h"

#include <functional>

#include <QString>
#include <memory>

namespace corre {

// What the library shows on screen: the item window and the folder-selection
// dialog. The loadable module installs one; without it, Item::display and
// Session::pickFolder throw.
class UserInterface {
public:
    virtual ~UserInterface() = default;
    virtual void displayItem(outlook::Item& item) = 0;
    // nullptr when the user cancels.
    virtual std::unique_ptr<outlook::Folder> pickFolder(outlook::Session& session) = 0;
};

struct SessionOptions {
    // Empty: defaultProfileFolder().
    QString profileFolder;
    std::shared_ptr<UserInterface> userInterface;
    // Asked for the password of a CardDAV store that has no password command recorded
    // (store name, URL, user); empty result: none known. Without it such a store does
    // not load.
    std::function<QString(const QString& store, const QString& url, const QString& user)>
        passwordPrompt;
};

// Adds a CardDAV account to the profile as a store (kind kCardDavStoreKind) whose
// file `fileName` caches its address books. Nothing is read from the server yet: the
// store loads its books when its folders are first asked for.
std::unique_ptr<outlook::Store> addCardDavStore(outlook::Session& session,
                                               const QString& displayName,
                                               const CardDavAccount& account,
                                               const QString& fileName);

// Brings the cache of the CardDAV store `storeId` up to date with its server now
// (whether or not it was loaded in this session). Throws outlook::Error for a store
// that is not a CardDAV store and when the server cannot be reached.
struct CardDavSyncFigures {
    int books = 0;
    int fetched = 0;
    int removed = 0;
    int unreadable = 0;
    qint64 requests = 0;
};
CardDavSyncFigures syncCardDavStore(outlook::Session& session, const QString& storeId);

// Checks that the folder's items in its store file agree with the folder index that
// walks and queries of the folder read (StoreFile::checkFolderItems), for a program that
// must not take a partial read for the whole folder. Throws outlook::Error "the store
// file ... is damaged (...)" when they do not. A folder of another library is not checked.
void checkFolder(outlook::Folder& folder);

// Removes a folder that holds no items and no folders. The folders a store needs (its
// top folder and "Deleted Items") are never removed. Throws outlook::Error.
void removeEmptyFolder(outlook::Folder& folder);

// A session, not yet logged on.
std::unique_ptr<outlook::Session> createSession(const QString& profileFolder = {});
std::unique_ptr<outlook::Session> createSession(const SessionOptions& options);

// <per-user application data>/Corvane/Profiles/Default
QString defaultProfileFolder();

// The library's version text, "major.minor.patch.0".
QString libraryVersion();

} // namespace corre
