#pragma once
// The places contacts are imported from: contact files (vCard, CSV), vdir folders
// (one vCard file per card, as khard and vdirsyncer keep them), Thunderbird's address
// books (abook.sqlite, history.sqlite), Evolution's local address books (contacts.db)
// and Outlook data files (.pst, .ost). Each is read in full, never written, into the
// folders it holds.

#include "ContactRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace twsp::storetool {

// The cards of one folder of a source.
struct SourceFolder {
    // Folder names below the import's folder; empty for the import's folder itself.
    QStringList path;
    QList<contacts::ContactRecord> records;
};

// A card that was skipped (`skipped`) or read with a change, at its place in the source
// ("FILE:LINE", "FILE: card UID", "FILE: folder/item N").
struct SourceMessage {
    QString place;
    QString reason;
    bool skipped = true;
};

struct SourceContents {
    QString kind; // "vCard file", "vdir folder", "Thunderbird address book", ...
    QList<SourceFolder> folders;
    QList<SourceMessage> messages; // in the order of the source
    // Set when the source cannot be read at all: nothing of it may be imported.
    QString fileError;

    qsizetype cardCount() const;
};

// Reads the source at `path`, recognised by what it is: a folder is a vdir; an SQLite
// database a Thunderbird or Evolution address book; a file that starts as an Outlook
// data file (or is named .pst/.ost) an Outlook data file; any other file a vCard or CSV
// file.
SourceContents readContactSource(const QString& path);

SourceContents readVdir(const QString& folder);
// Thunderbird's abook.sqlite and history.sqlite, Evolution's contacts.db: read from a
// snapshot of the database, which is opened read-only. A database that another program
// is writing at the moment, or a damaged one, sets fileError.
SourceContents readAddressBookDatabase(const QString& file);
// Every folder of an Outlook data file that holds contacts or distribution lists (or is
// a contact folder), below the import's folder as in the file. A damaged or truncated
// file sets fileError.
SourceContents readOutlookDataFile(const QString& file);

// A file name for a card of a vdir: its UID with the characters that are not safe in a
// file name (anything but letters, digits, '-', '_', '.', '@', '+') as '_', never
// hidden, never empty, at most 200 characters; then ".vcf".
QString vdirFileName(const QString& uid);

} // namespace twsp::storetool
