/*
 * Asks for a CardDAV store's password and can keep it in the desktop keyring. windowPasswordPrompt
 * wraps the dialog in a prompt callback. When the user asks to remember the password, the prompt
 * first writes it to the keyring and then marks the matching profile store as keyring-backed.
 * Either failure only shows a warning, and the password is still returned.
 */
#include "corre/ui/PasswordDialog.h"

#include "corre/Profile.h"
#include "corre/carddav/Keyring.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corre {

PasswordDialog::PasswordDialog(const QString& store, const QString& url, const QString& user,
                               QWidget* parent)
    : QDialog(parent), password_(new QLineEdit(this)),
      remember_(new QCheckBox(tr("Remember in keyring"), this)) {
    setWindowTitle(tr("Password of \"%1\"").arg(store));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("Password of %1 at %2:").arg(user, url), this);
    label->setBuddy(password_);
    layout->addWidget(label);
    password_->setEchoMode(QLineEdit::Password);
    password_->setAccessibleName(tr("Password"));
    layout->addWidget(password_);
    remember_->setAccessibleDescription(
        tr("Keeps the password in the desktop's keyring, so that it is not asked again"));
    layout->addWidget(remember_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // Ok stays disabled while the box is empty, so the Ok button cannot accept an empty password
    // and an empty result from the prompt means the dialog was cancelled.
    ok->setEnabled(false);
    connect(password_, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString PasswordDialog::password() const {
    return password_->text();
}

bool PasswordDialog::remember() const {
    return remember_->isChecked();
}

std::function<QString(const QString&, const QString&, const QString&)>
windowPasswordPrompt(const QString& profileFolder) {
    return [profileFolder](const QString& store, const QString& url, const QString& user) {
        // The active window, if any, becomes the parent of both the dialog and the warning.
        QWidget* parent = QApplication::activeWindow();
        PasswordDialog dialog(store, url, user, parent);
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        const QString password = dialog.password();
        if (!dialog.remember())
            return password;
        CardDavAccount account;
        account.url = url;
        account.user = user;
        // keyring::write returns an empty string on success and otherwise the reason for the
        // failure, which then becomes the warning text.
        QString why = keyring::write(account, password);
        if (why.isEmpty()) {
            try {
                // Only the store that matches name, URL and user and has no password command is
                // marked. The profile is touched only after the keyring write succeeded.
                Profile::update(profileFolder, [&](Profile& profile) {
                    for (ProfileStore& s : profile.stores)
                        if (s.name == store && s.carddav && s.carddav->url == url &&
                            s.carddav->user == user && s.carddav->passwordCommand.isEmpty())
                            s.carddav->keyring = true;
                });
            } catch (const std::exception& e) {
                // A failed profile update reuses the keyring warning path, although the keyring
                // already holds the password.
                why = QString::fromUtf8(e.what());
            }
        }
        if (!why.isEmpty())
            QMessageBox::warning(parent, QApplication::applicationDisplayName(),
                                 QObject::tr("The password could not be kept in the keyring "
                                             "(%1); it is used until Twinsweep ends.")
                                     .arg(why));
        // The password is returned in every case that gets past the dialog, whether or not it was
        // kept.
        return password;
    };
}

} // namespace corre
