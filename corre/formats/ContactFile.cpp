/*
 * Picks a contacts file's format and parses it: readContactFile reports folders and read errors in
 * fileError, then hands the bytes to the vCard or CSV reader that detectFormat chooses.
 */
#include "ContactFile.h"

#include "Csv.h"
#include "VCard.h"

#include <QFile>
#include <QFileInfo>

namespace twsp::contacts {

FileFormat detectFormat(const QString& path, const QByteArray& data) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "vcf" || suffix == "vcard")
        return FileFormat::VCard;
    if (suffix == "csv")
        return FileFormat::Csv;
    // The bytes are converted first, so UTF-16 and marked files compare as text; trimming skips
    // leading blank lines.
    const QByteArray start = fileTextAsUtf8(data.left(4096)).trimmed();
    return start.left(11).compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0 ? FileFormat::VCard
                                                                           : FileFormat::Csv;
}

ParseResult readContactFile(const QString& path) {
    ParseResult result;
    QFile file(path);
    if (QFileInfo(path).isDir()) {
        result.fileError = "is a folder, not a file";
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.fileError = "cannot be read: " + file.errorString();
        return result;
    }
    const QByteArray data = file.readAll();
    // readAll reports no error itself, so a failed read is checked afterwards.
    if (file.error() != QFileDevice::NoError) {
        result.fileError = "cannot be read: " + file.errorString();
        return result;
    }
    return detectFormat(path, data) == FileFormat::VCard ? readVCards(data) : readCsv(data);
}

} // namespace twsp::contacts
