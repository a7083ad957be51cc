/*
 * Keeps a vCard file in step with its records: read() parses the file and remembers its exact
 * bytes, and writeBack() renders the records and replaces the file only while the disk still holds
 * those bytes. After a write, known_ holds the new bytes, so the next write compares against them.
 */
#include "BackedContactFile.h"

#include "VCard.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace twsp::contacts {

namespace {

// The version of the file's first card: 4.0 stays 4.0, anything else is written as 3.0.
VCardVersion versionOf(const QByteArray& data) {
    // For "BEGIN:VCARD", a newline, then "VERSION:4.0", at is 11 and start is 12; the three bytes
    // after the eight of "VERSION:" are 4.0.
    const qsizetype at = data.indexOf("\nVERSION:");
    const qsizetype start = at < 0 ? (data.startsWith("VERSION:") ? 0 : -1) : at + 1;
    if (start < 0)
        return VCardVersion::V30;
    return data.mid(start + 8, 3) == "4.0" ? VCardVersion::V40 : VCardVersion::V30;
}

// Writes `data` to `path` in one step (beside it, then renamed over it) with the modes
// `permissions`.
QString writeWhole(const QString& path, const QByteArray& data,
                   QFileDevice::Permissions permissions) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString());
    file.setPermissions(permissions);
    if (file.write(data) != data.size() || !file.commit())
        return QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString());
    return {};
}

} // namespace

ParseResult BackedContactFile::read() {
    // Cleared first, so a failed read leaves the file unwritable until a later read succeeds.
    read_ = false;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        ParseResult result;
        result.fileError = QStringLiteral("cannot read \"%1\": %2").arg(path_, file.errorString());
        return result;
    }
    known_ = file.readAll();
    ParseResult result = readVCards(known_);
    read_ = result.fileError.isEmpty();
    return result;
}

QString BackedContactFile::checkUnchanged() const {
    if (!read_)
        return QStringLiteral("\"%1\" was not read, so it is not written").arg(path_);
    QFile present(path_);
    // A file that is now missing or unreadable counts as changed.
    if (!present.open(QIODevice::ReadOnly) || present.readAll() != known_)
        return QStringLiteral("\"%1\" changed on disk since it was opened: it was not "
                              "overwritten; open it again to remove its duplicates")
            .arg(path_);
    return {};
}

QString BackedContactFile::writeBack(const QList<ContactRecord>& records) {
    if (QString changed = checkUnchanged(); !changed.isEmpty())
        return changed;
    const QFileDevice::Permissions permissions = QFile::permissions(path_);
    const QByteArray next = writeVCards(records, versionOf(known_));
    // Records that render to the same bytes leave both the file and its backup untouched.
    if (next == known_)
        return {};
    // The file as it was, kept before it is replaced.
    if (QString failed = writeWhole(backupPath(), known_, permissions); !failed.isEmpty())
        return failed;
    // The file itself is replaced only after the backup holds the old bytes; a failed backup
    // leaves the file as it was.
    if (QString failed = writeWhole(path_, next, permissions); !failed.isEmpty())
        return failed;
    known_ = next;
    return {};
}

} // namespace twsp::contacts
