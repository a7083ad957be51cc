#pragma once
// Contacts CSV in the styles of three programs: Outlook's contacts export, Google
// Contacts' export and Thunderbird's address-book export. Reading finds the style from
// the column headings (in any order, any subset); writing writes all of a style's
// headings in that program's order. CSV parsing and quoting are libcsv's. The mapping
// between headings and contact properties is documented in tool/MAPPING.md.

#include "ContactRecord.h"

#include <QByteArray>

namespace twsp::contacts {

enum class CsvStyle { Outlook, Google, Thunderbird };

// "outlook", "google", "thunderbird", in the order of CsvStyle.
const QStringList& csvStyleNames();
// The style of a name (any letter case); false when there is none.
bool csvStyleFromName(const QString& name, CsvStyle& style);

// Outlook's contacts export headings, in its column order, then "Nickname" (which
// other programs write and Outlook reads).
const QStringList& outlookCsvHeadings();

// Reads the rows of a file in the style that its headings are of. A malformed row is
// reported with its line and skipped. A file without a heading row that names at least
// one known name, e-mail or phone column of a style sets fileError.
ParseResult readCsv(const QByteArray& data);

// Writes a heading row and one row per record in the style: UTF-8 with a byte-order
// mark, every field quoted, CRLF row ends.
QByteArray writeCsv(const QList<ContactRecord>& records, CsvStyle style = CsvStyle::Outlook);

} // namespace twsp::contacts
