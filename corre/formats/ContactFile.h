#pragma once
// Reading a contacts file of either format, chosen by its name or its content.

#include "ContactRecord.h"

#include <QString>

namespace twsp::contacts {

enum class FileFormat { VCard, Csv };

// vCard for ".vcf"/".vcard", CSV for ".csv"; otherwise by content: a file whose
// first non-blank line is BEGIN:VCARD is a vCard file, anything else is read as CSV.
FileFormat detectFormat(const QString& path, const QByteArray& data);

// Reads and parses the whole file. fileError is set when it cannot be opened or
// read, or holds no contacts of its format.
ParseResult readContactFile(const QString& path);

} // namespace twsp::contacts
