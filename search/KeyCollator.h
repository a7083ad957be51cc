#pragma once
// The user locale's text comparison with letter case ignored, as ICU collation at
// secondary strength. Two texts are equal exactly when their sort keys are equal, so
// the sort key bytes can stand for a text in a hash map.

#include <QByteArray>
#include <QString>
#include <memory>

struct UCollator;

namespace twsp {

class KeyCollator {
public:
    // The locale of the user's settings (QLocale::system()).
    KeyCollator();
    // An ICU locale name such as "de_DE"; "C" and "POSIX" mean the root locale, since
    // ICU's own POSIX collation makes letter case a primary difference.
    explicit KeyCollator(const QString& localeName);
    ~KeyCollator();
    KeyCollator(const KeyCollator&) = delete;
    KeyCollator& operator=(const KeyCollator&) = delete;

    // The ICU locale actually used ("" for the root locale).
    const QByteArray& localeName() const { return locale_; }

    // Negative, zero or positive.
    int compare(const QString& a, const QString& b) const;
    QByteArray sortKey(const QString& text) const;
    // The same into `key`, whose room is reused from call to call.
    void sortKey(const QString& text, QByteArray& key) const;

    // The ICU locale name for a Qt or POSIX locale name.
    static QByteArray icuLocaleFor(const QString& localeName);

private:
    QByteArray locale_;
    UCollator* collator_ = nullptr;
};

} // namespace twsp
