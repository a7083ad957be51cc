/*
 * Keeps, beside the journal entries of a removal run, the card before and after each change (book,
 * href, ETag, text) in journal_cards, keyed by the entry's seq. note attaches a Note to the run's
 * latest entry for an item, dropLatest deletes that entry with every row tied to it, and noteOf
 * reads a Note back. The table is only made when a note is written; dropLatest and noteOf check
 * that it exists before touching it.
 */
#include "corre/carddav/CardJournal.h"

namespace corre::carddav::cardjournal {

namespace {

void createTable(Database& db) {
    // IF NOT EXISTS lets note call this before every write.
    db.exec("CREATE TABLE IF NOT EXISTS journal_cards("
            "entry INTEGER PRIMARY KEY,"
            "book INTEGER, href TEXT, etag TEXT, card TEXT,"
            "book_after INTEGER, href_after TEXT, etag_after TEXT, card_after TEXT)");
}

bool hasTable(StoreFile& file, const QString& name) {
    auto s = file.db().cached("SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?1");
    s.bind(1, name);
    return s.step();
}

// The item's entry with the highest seq in this run. None when journal_entries does not exist or
// the item has no entry in the run.
std::optional<qint64> latestEntry(StoreFile& file, const JournalRun& run, qint64 item) {
    if (!hasTable(file, QStringLiteral("journal_entries")))
        return std::nullopt;
    auto s = file.db().cached(
        "SELECT max(seq) FROM journal_entries WHERE run=?1 AND item=?2");
    s.bind(1, run.id).bind(2, item);
    if (!s.step() || s.isNull(0))
        return std::nullopt;
    return s.integer(0);
}

void bindSide(Statement& s, int first, const Side& side) {
    // Book 0 means no card on this side: all four columns become NULL. An empty ETag is also
    // stored as NULL.
    if (side.book == 0) {
        for (int i = 0; i < 4; ++i)
            s.bindNull(first + i);
        return;
    }
    s.bind(first, side.book).bind(first + 1, side.href);
    if (side.etag.isEmpty())
        s.bindNull(first + 2);
    else
        s.bind(first + 2, QString::fromUtf8(side.etag));
    s.bind(first + 3, QString::fromUtf8(side.card));
}

// A NULL book gives a default-constructed Side. A NULL ETag or card reads back as an empty array.
Side readSide(Statement& s, int first) {
    Side side;
    if (s.isNull(first))
        return side;
    side.book = s.integer(first);
    side.href = s.text(first + 1);
    side.etag = s.isNull(first + 2) ? QByteArray() : s.text(first + 2).toUtf8();
    side.card = s.isNull(first + 3) ? QByteArray() : s.text(first + 3).toUtf8();
    return side;
}

} // namespace

void note(StoreFile& file, const JournalRun& run, qint64 item, const Note& note) {
    const std::optional<qint64> entry = latestEntry(file, run, item);
    // With no entry for the item in this run, the note is dropped and nothing is recorded.
    if (!entry)
        return;
    createTable(file.db());
    // The run's first change of the store dropped the records of old runs: their notes
    // go with them.
    auto first = file.db().cached("SELECT min(seq) FROM journal_entries WHERE run=?1");
    first.bind(1, run.id);
    if (first.step() && first.integer(0) == *entry)
        file.db()
            .cached("DELETE FROM journal_cards WHERE NOT EXISTS (SELECT 1 FROM journal_entries "
                    "WHERE seq=journal_cards.entry)")
            .exec();
    // OR REPLACE: a second note for the same entry overwrites the first. The before side fills
    // columns 2–5 and the after side fills columns 6–9.
    auto s = file.db().cached(
        "INSERT OR REPLACE INTO journal_cards(entry, book, href, etag, card, book_after, "
        "href_after, etag_after, card_after) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.bind(1, *entry);
    bindSide(s, 2, note.before);
    bindSide(s, 6, note.after);
    s.exec();
}

void dropLatest(StoreFile& file, const JournalRun& run, qint64 item) {
    const std::optional<qint64> entry = latestEntry(file, run, item);
    if (!entry)
        return;
    Database& db = file.db();
    // Only journal_cards can be missing here. The other three tables are cleared without a check.
    if (hasTable(file, QStringLiteral("journal_cards")))
        db.cached("DELETE FROM journal_cards WHERE entry=?1").bind(1, *entry).exec();
    db.cached("DELETE FROM journal_values WHERE entry=?1").bind(1, *entry).exec();
    db.cached("DELETE FROM journal_attachments WHERE entry=?1").bind(1, *entry).exec();
    db.cached("DELETE FROM journal_entries WHERE seq=?1").bind(1, *entry).exec();
}

std::optional<Note> noteOf(StoreFile& file, qint64 entry) {
    if (!hasTable(file, QStringLiteral("journal_cards")))
        return std::nullopt;
    auto s = file.db().cached(
        "SELECT book, href, etag, card, book_after, href_after, etag_after, card_after "
        "FROM journal_cards WHERE entry=?1");
    s.bind(1, entry);
    // No row: no note was recorded for this entry.
    if (!s.step())
        return std::nullopt;
    return Note{readSide(s, 0), readSide(s, 4)};
}

} // namespace corre::carddav::cardjournal
