#pragma once
// What the application asks of the desktop: plain message and confirmation boxes,
// and handing a web page or a file to the program the desktop opens it with.
// The window and the start-up code talk to this interface only, so tests put a
// recording fake in its place.

#include <QString>
#include <QStringList>

namespace twsp {

class TShellActions {
public:
    virtual ~TShellActions() = default;
    // A plain message box with an OK button; returns when the user closes it.
    virtual void showMessage(const QString& text) = 0;
    // A modal box with Yes (the default) and No; true for Yes.
    virtual bool confirm(const QString& title, const QString& text) = 0;
    // Opens a web address in the default browser. False when the desktop refused.
    virtual bool openUrl(const QString& address) = 0;
    // Starts a program (by its path) with the arguments given one by one, on its own,
    // without waiting for it. False when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
};

} // namespace twsp
