#pragma once
// The profile: a small JSON file ("profile.json") in the profile folder that lists
// the profile's stores (display name, store kind, store file).

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corre {

// A CardDAV account whose address books a store holds (its file is then the local
// cache of the books). Never a password: it comes from `passwordCommand`, the desktop's
// keyring or the program's prompt each time the store is loaded.
struct CardDavAccount {
    QString url;             // a server, a user's principal or one address book
    QString user;            // empty: no authentication
    QString passwordCommand; // a shell command that prints the password
    QString caFile;          // an extra CA certificate file (PEM) to trust
    bool keyring = false;    // the password is kept in the desktop's keyring
    bool etagOnly = false;   // never ask for changes by sync token; compare ETags
};

struct ProfileStore {
    QString name;
    int kind = 1;
    QString file; // relative to the profile folder, or absolute
    std::optional<CardDavAccount> carddav;
};

// The store kind of CardDAV stores: loaded when expanded, as every kind but 1 and 2.
inline constexpr int kCardDavStoreKind = 3;
// The store kind of a store that stands for one vCard file (ContactFileStore): `file`
// names the vCard file; the store's own file is a cache in the profile folder.
inline constexpr int kContactFileStoreKind = 4;

class Profile {
public:
    static QString fileName() { return QStringLiteral("profile.json"); }
    static bool exists(const QString& folder);
    // Throws outlook::Error when the file cannot be read or is not a profile.
    static Profile load(const QString& folder);
    // Writes the whole file at once (never half-written). Call it only while holding
    // the profile's lock, on a profile read under that same lock (see update()).
    void save() const;
    // Reads the profile afresh under its lock, lets `change` alter it and writes it
    // back before the lock is given back, so that changes made at the same time by
    // other sessions and programs are kept. Nothing is written when `change` throws.
    // Returns the profile as written.
    static Profile update(const QString& folder, const std::function<void(Profile&)>& change);
    // Throws outlook::Error, naming the file or folder and what is wrong with it, unless
    // the profile file, its folder and the folder of the file it links to belong to this
    // user (or to root) and can be written by no one else, as ssh asks of its
    // configuration: the commands a profile names run only when no other user could
    // have put them there.
    static void requirePrivate(const QString& folder);
    // Creates the profile folder (and the folders above it) when there is none; the
    // profile folder is made for this user alone, as requirePrivate asks.
    static void createFolder(const QString& folder);

    const QString& folder() const { return folder_; }
    QString storePath(const ProfileStore& store) const;
    std::vector<ProfileStore> stores;

    explicit Profile(QString folder) : folder_(std::move(folder)) {}

private:
    QString folder_;
};

// The profile's lock: an advisory lock on "profile.lock" beside the profile file, held
// by every reading of the profile that leads to writing it. The system gives it back
// when its program ends, however it ends. Waits while another session or program holds
// it; throws outlook::Error when it stays held for seconds.
class ProfileLock {
public:
    explicit ProfileLock(const QString& folder);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    static QString fileName() { return QStringLiteral("profile.lock"); }

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

} // namespace corre
