#pragma once
// A vCard file that a store keeps in step with: read when it is opened, and written
// back whole when a change of the store changes it. Writing back never loses the file:
// the file as it was is kept beside it as "<file>~", the new one is written beside it
// and renamed over it in one step, with the file's modes. A file that another program
// changed since it was read is never overwritten: writing back refuses and says so.

#include "ContactRecord.h"

#include <QByteArray>
#include <QString>

namespace twsp::contacts {

class BackedContactFile {
public:
    explicit BackedContactFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }
    QString backupPath() const { return path_ + QLatin1Char('~'); }

    // Reads every card of the file and remembers what the file held. fileError is set
    // when it cannot be read or holds no card.
    ParseResult read();

    // Empty while the file on disk is what was last read or written; otherwise why it
    // must not be written (not read, or changed on disk since).
    QString checkUnchanged() const;

    // Writes `records` as the file's cards (vCard 4.0 for a 4.0 file, else 3.0). Empty
    // on success; otherwise why nothing was written, the file being left as it is: it
    // was not read, it changed on disk since it was read or last written, or it cannot
    // be written.
    QString writeBack(const QList<ContactRecord>& records);

private:
    QString path_;
    bool read_ = false;
    // The file's bytes as last read or written.
    QByteArray known_;
};

} // namespace twsp::contacts
