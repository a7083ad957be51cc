#pragma once
// vCard files: reading versions 2.1, 3.0 and 4.0 into contact records, writing
// records as vCard 3.0 or 4.0. The mapping between vCard properties and contact
// properties is documented in tool/MAPPING.md.

#include "ContactRecord.h"

#include <QByteArray>

namespace twsp::contacts {

// Reads every card of a file. A malformed card is reported with its line and
// skipped; the other cards are read. A file with no card at all sets fileError.
ParseResult readVCards(const QByteArray& data);

enum class VCardVersion { V30, V40 };

// Writes the records as vCard 3.0 (or 4.0) cards, lines folded at 75 octets, CRLF line
// ends.
QByteArray writeVCards(const QList<ContactRecord>& records,
                       VCardVersion version = VCardVersion::V30);
QByteArray writeVCard(const ContactRecord& record, VCardVersion version = VCardVersion::V30);

} // namespace twsp::contacts
