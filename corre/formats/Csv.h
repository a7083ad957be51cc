#pragma once
// Outlook's contacts CSV: reading files that use the column headings of Outlook's
// own contacts export (in any order, any subset), writing all of them in Outlook's
// order. CSV parsing and quoting are libcsv's. The mapping between headings and
// contact properties is documented in corre/tool/MAPPING.md.

#include "ContactRecord.h"

#include <QByteArray>

namespace twsp::contacts {

// Outlook's contacts export headings, in its column order, then "Nickname" (which
// other programs write and Outlook reads).
const QStringList& outlookCsvHeadings();

// Reads the rows of a file. A malformed row is reported with its line and skipped.
// A file without a heading row that names at least one known column sets fileError.
ParseResult readCsv(const QByteArray& data);

// Writes a heading row and one row per record: UTF-8 with a byte-order mark, every
// field quoted, CRLF row ends.
QByteArray writeCsv(const QList<ContactRecord>& records);

} // namespace twsp::contacts
