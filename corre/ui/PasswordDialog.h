#pragma once
// The window's question for the password of a CardDAV store that records no way to get
// it: a password box and "Remember in keyring".

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;

namespace corre {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    PasswordDialog(const QString& store, const QString& url, const QString& user,
                   QWidget* parent = nullptr);
    QLineEdit* passwordBox() const { return password_; }
    QCheckBox* rememberBox() const { return remember_; }
    QString password() const;
    bool remember() const;

private:
    QLineEdit* password_;
    QCheckBox* remember_;
};

// The sessions' password prompt of a program with windows: asks with PasswordDialog
// (empty when the user cancels). A password to be remembered goes to the desktop's
// keyring, and the profile in `profileFolder` records that the store's password is
// kept there; where the keyring refuses, a message says so and the password serves this
// session only.
std::function<QString(const QString& store, const QString& url, const QString& user)>
windowPasswordPrompt(const QString& profileFolder);

} // namespace corre
