/*
 * Wraps one ICU collator opened for a locale taken from a Qt or POSIX name and set to secondary
 * strength. compare and both sortKey overloads use that same collator. When a sort key does not
 * fit the buffer, ICU reports the length it needs, and the key is read a second time into a buffer
 * of that size.
 */
#include "search/KeyCollator.h"

#include <QLocale>
#include <stdexcept>
#include <unicode/ucol.h>

namespace twsp {
namespace {

const UChar* chars(const QString& text) {
    // QChar and UChar are both UTF-16 code units, so the text is passed with no conversion, and
    // its length is given explicitly.
    return reinterpret_cast<const UChar*>(text.constData());
}

} // namespace

KeyCollator::KeyCollator() : KeyCollator(QLocale::system().name()) {}

KeyCollator::KeyCollator(const QString& localeName) : locale_(icuLocaleFor(localeName)) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale_.constData(), &status);
    // Once this fallback runs, locale_ is empty, so localeName() reports the root locale.
    if (U_FAILURE(status) || !collator_) {
        // An unknown locale name still opens (with a fallback); only a broken ICU
        // data set gets here. The root locale is the sound last resort.
        status = U_ZERO_ERROR;
        locale_.clear();
        collator_ = ucol_open("", &status);
        if (U_FAILURE(status) || !collator_)
            throw std::runtime_error("ICU collation is not available");
    }
    // At secondary strength accents still tell texts apart, while letter case and other tertiary
    // differences do not.
    ucol_setStrength(collator_, UCOL_SECONDARY);
}

KeyCollator::~KeyCollator() {
    ucol_close(collator_);
}

QByteArray KeyCollator::icuLocaleFor(const QString& localeName) {
    QString name = localeName;
    // "de_DE.UTF-8@euro" -> "de_DE"
    name = name.section(u'.', 0, 0).section(u'@', 0, 0);
    // A name made empty by the stripping, such as ".UTF-8", also maps to the root locale.
    if (name.isEmpty() || name == u"C" || name == u"POSIX")
        return QByteArray("");
    return name.toLatin1();
}

int KeyCollator::compare(const QString& a, const QString& b) const {
    return int(ucol_strcoll(collator_, chars(a), int32_t(a.size()), chars(b), int32_t(b.size())));
}

void KeyCollator::sortKey(const QString& text, QByteArray& key) const {
    const int32_t length = int32_t(text.size());
    // The buffer grows to at least 256 bytes and is never shrunk beforehand, so a key that is kept
    // between calls is reallocated only when a longer text needs more room.
    if (key.size() < 256)
        key.resize(256);
    int32_t needed = ucol_getSortKey(collator_, chars(text), length,
                                     reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    // ucol_getSortKey returns the full length it needs even when the buffer is too small, so a
    // second call with exactly that room completes the key.
    if (needed > int32_t(key.size())) {
        key.resize(needed);
        needed = ucol_getSortKey(collator_, chars(text), length,
                                 reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    // The buffer is cut to the key's length, so leftover bytes from a longer earlier key never
    // become part of it.
    key.truncate(needed);
}

QByteArray KeyCollator::sortKey(const QString& text) const {
    char stackBuffer[256];
    const int32_t length = int32_t(text.size());
    int32_t needed = ucol_getSortKey(collator_, chars(text), length,
                                     reinterpret_cast<uint8_t*>(stackBuffer), sizeof stackBuffer);
    // A key that fits on the stack is copied once; a longer one is read a second time into a heap
    // array of the exact size.
    if (needed <= int32_t(sizeof stackBuffer))
        return QByteArray(stackBuffer, needed);
    QByteArray key(needed, Qt::Uninitialized);
    needed = ucol_getSortKey(collator_, chars(text), length, reinterpret_cast<uint8_t*>(key.data()),
                             int32_t(key.size()));
    key.truncate(needed);
    return key;
}

} // namespace twsp
