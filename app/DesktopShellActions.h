#pragma once
// The desktop's side of TShellActions: Qt message boxes and the desktop's
// default programs for web pages and files.

#include "shell/ShellActions.h"

#include <QPointer>
#include <QWidget>

namespace twsp {

class TDesktopShellActions final : public TShellActions {
public:
    // Boxes are owned by `owner` when it is set, else they stand alone.
    void setOwner(QWidget* owner) { m_owner = owner; }

    void showMessage(const QString& text) override;
    bool confirm(const QString& title, const QString& text) override;
    bool openUrl(const QString& address) override;
    bool startProgram(const QString& program, const QStringList& arguments) override;

private:
    QPointer<QWidget> m_owner;
};

} // namespace twsp
