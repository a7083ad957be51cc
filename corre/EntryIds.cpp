/*
 * Builds and parses entry IDs as fixed-width upper-case hexadecimal: 32 digits of store ID, 4 of
 * object tag and 16 of object number, 52 in all.
 */
#include "corre/EntryIds.h"

#include <QUuid>

namespace corre {

namespace {
constexpr int kStoreIdLength = 32;
constexpr int kTagLength = 4;
constexpr int kNumberLength = 16;

bool isUpperHex(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return !text.isEmpty();
}
} // namespace

QString makeEntryId(const QString& storeId, ObjectTag tag, qint64 id) {
    static const char hex[] = "0123456789ABCDEF";
    // Digits are written from the right, four bits at a time, so values are zero-padded. For
    // example, tag Item and id 255 append "0002" and "00000000000000FF".
    QString out(storeId.size() + kTagLength + kNumberLength, Qt::Uninitialized);
    QChar* d = out.data();
    for (QChar c : storeId)
        *d++ = c;
    quint64 tagBits = quint64(tag);
    for (int i = kTagLength - 1; i >= 0; --i, tagBits >>= 4)
        d[i] = QLatin1Char(hex[tagBits & 0xF]);
    d += kTagLength;
    quint64 bits = quint64(id);
    for (int i = kNumberLength - 1; i >= 0; --i, bits >>= 4)
        d[i] = QLatin1Char(hex[bits & 0xF]);
    return out;
}

std::optional<ParsedEntryId> parseEntryId(const QString& entryId) {
    // Trimmed and upper-cased, so a lower-case ID with surrounding spaces still parses. An id of
    // 0, or one above the qint64 maximum, is rejected.
    const QString text = entryId.trimmed().toUpper();
    if (text.size() != kStoreIdLength + kTagLength + kNumberLength || !isUpperHex(text))
        return std::nullopt;
    bool ok = false;
    const int tag = text.mid(kStoreIdLength, kTagLength).toInt(&ok, 16);
    if (!ok || (tag != int(ObjectTag::Folder) && tag != int(ObjectTag::Item)))
        return std::nullopt;
    const quint64 id = text.right(kNumberLength).toULongLong(&ok, 16);
    if (!ok || id == 0 || id > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return ParsedEntryId{text.left(kStoreIdLength), ObjectTag(tag), qint64(id)};
}

bool isStoreId(const QString& text) {
    return text.size() == kStoreIdLength && isUpperHex(text);
}

QString newStoreId() {
    // Id128 gives 32 hex digits without braces or hyphens; upper-casing makes the result pass
    // isStoreId.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

} // namespace corre
