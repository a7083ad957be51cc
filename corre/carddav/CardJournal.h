#pragma once
// The removal journal of a CardDAV store's cache (Journal.h), with what it takes to
// change the server back: for each recorded change of a card, where the card was and
// what it was before and after it, kept in
// - journal_cards(entry, book, href, etag, card, book_after, href_after, etag_after,
//   card_after): `entry` the change's journal_entries.seq; `book` the folder of the
//   address book (NULL: the item was in no book), `href` the card's path on the server,
//   `etag` its ETag (NULL: not on the server), `card` the vCard as the cache had it;
//   the same after the change.
// Written in the cache's transaction that records the change.

#include "corre/StoreFile.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace corre::carddav::cardjournal {

struct Side {
    qint64 book = 0; // 0: in no address book
    QString href;
    QByteArray etag; // empty: not on the server
    QByteArray card;
};

struct Note {
    Side before;
    Side after;
};

// Records the store file's changes under `run` while it lives (none: nothing).
class Recording {
public:
    Recording(StoreFile& file, const std::shared_ptr<const JournalRun>& run) : file_(file) {
        file_.setJournal(run);
    }
    ~Recording() { file_.setJournal(nullptr); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

private:
    StoreFile& file_;
};

// Attaches the card's note to the run's latest change of the item; nothing when the run
// recorded no change of it.
void note(StoreFile& file, const JournalRun& run, qint64 item, const Note& note);
// Takes back the record of the run's latest change of the item: the change did not
// happen after all.
void dropLatest(StoreFile& file, const JournalRun& run, qint64 item);
// The note of a recorded change; nothing for a change of the cache alone.
std::optional<Note> noteOf(StoreFile& file, qint64 entry);

} // namespace corre::carddav::cardjournal
