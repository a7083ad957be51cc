#pragma once
// vCard files: reading versions 2.1, 3.0 and 4.0 into contact records, writing
// records as vCard 3.0. The mapping between vCard properties and contact
// properties is documented in corre/tool/MAPPING.md.

#include "ContactRecord.h"

#include <QByteArray>

namespace twsp::contacts {

// Reads every card of a file. A malformed card is reported with its line and
// skipped; the other cards are read. A file with no card at all sets fileError.
ParseResult readVCards(const QByteArray& data);

// Writes the records as vCard 3.0 cards, lines folded at 75 octets, CRLF line ends.
QByteArray writeVCards(const QList<ContactRecord>& records);
QByteArray writeVCard(const ContactRecord& record);

} // namespace twsp::contacts
