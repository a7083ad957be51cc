#pragma once
// Passwords of CardDAV accounts in the desktop's keyring (a Secret Service such as
// GNOME Keyring or KWallet, through QtKeychain). Never a plain file: where no keyring
// can be reached, nothing is kept.

#include "corre/Profile.h"

#include <QString>

namespace corre::keyring {

// The keyring's name of an account's password: "USER@URL" under the service "Twinsweep".
QString service();
QString key(const CardDavAccount& account);

// Each waits for the keyring (at most half a minute) and needs a QCoreApplication.
// Keeps the password; returns an empty text, or why it could not be kept.
QString write(const CardDavAccount& account, const QString& password);
// The kept password; throws outlook::Error, saying why, when none can be read.
QString read(const CardDavAccount& account);
// Forgets the kept password (nothing happens when there is none or no keyring).
void remove(const CardDavAccount& account);

} // namespace corre::keyring
