#pragma once
// The message-store library: sessions on a profile of local SQLite stores, behind
// the application's messaging interfaces (outlook/Outlook.h).

#include "outlook/Outlook.h"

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
};

// A session, not yet logged on.
std::unique_ptr<outlook::Session> createSession(const QString& profileFolder = {});
std::unique_ptr<outlook::Session> createSession(const SessionOptions& options);

// <per-user application data>/Corvane/Profiles/Default
QString defaultProfileFolder();

// The library's version text, "major.minor.patch.0".
QString libraryVersion();

} // namespace corre
