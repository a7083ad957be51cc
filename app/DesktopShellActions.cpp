/*
 * Implements the shell actions with modal Qt message boxes, owned by the owner window when one is
 * set. Web addresses go to the desktop's default program, and programs are started detached,
 * without waiting for them.
 */
#include "app/DesktopShellActions.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace twsp {

void TDesktopShellActions::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, m_owner);
    box.exec();
}

bool TDesktopShellActions::confirm(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    m_owner);
    box.setDefaultButton(QMessageBox::Yes);
    // Yes is the default button, so Enter confirms; any other way of closing the box returns
    // false.
    return box.exec() == QMessageBox::Yes;
}

bool TDesktopShellActions::openUrl(const QString& address) {
    return QDesktopServices::openUrl(QUrl(address));
}

bool TDesktopShellActions::startProgram(const QString& program, const QStringList& arguments) {
    // No shell: the program and each argument reach it as they are.
    return QProcess::startDetached(program, arguments);
}

} // namespace twsp
