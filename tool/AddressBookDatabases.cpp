// Address books that programs keep in SQLite databases: Thunderbird's (abook.sqlite,
// history.sqlite) and Evolution's local address books (contacts.db). The database is
// never written: it is opened read-only and copied whole into memory with SQLite's
// backup interface (a consistent snapshot, also while its program runs), and read there.
#include "ContactSources.h"

#include "Csv.h"
#include "VCard.h"

#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <memory>
#include <sqlite3.h>

namespace twsp::storetool {

using contacts::ContactRecord;
using contacts::ParseResult;

namespace {

// Thrown by Query and by the readers. snapshot catches it during its integrity check, and
// readAddressBookDatabase turns it into the file error.
struct DatabaseError {
    QString message;
};

// Lets DatabasePtr close the handle on every return path, including the early returns in snapshot.
struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, CloseDatabase>;

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// Owns one prepared statement. Preparing or stepping it throws DatabaseError with SQLite's
// message, so callers loop on next() without checking return codes.
class Query {
public:
    Query(sqlite3* db, const QString& sql) {
        sqlite3_stmt* s = nullptr;
        // A length of -1 makes SQLite read the SQL up to its terminating NUL.
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            throw DatabaseError{QString::fromUtf8(sqlite3_errmsg(db))};
        }
        statement_.reset(s);
    }
    // Returns true for each row and false once the statement is done. Any other result code is
    // reported through the statement's own database handle.
    bool next() {
        const int rc = sqlite3_step(statement_.get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw DatabaseError{QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement_.get())))};
    }
    // A NULL column reads as an empty QString. sqlite3_column_text is called before
    // sqlite3_column_bytes, so the byte count is that of the UTF-8 text, and the length is passed
    // so text is not cut at an embedded NUL.
    QString text(int column) const {
        const auto* t = sqlite3_column_text(statement_.get(), column);
        return t ? QString::fromUtf8(reinterpret_cast<const char*>(t),
                                     sqlite3_column_bytes(statement_.get(), column))
                 : QString();
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, because `bytes` is destroyed when bind returns.
    void bind(int index, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text(statement_.get(), index, bytes.constData(), int(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    bool isNull(int column) const {
        return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
    }

private:
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement_;
};

// Quotes an SQL identifier and doubles any quote inside it: my"t becomes "my""t". Table names that
// come from the database's own data go through this.
QString quoted(const QString& identifier) {
    return '"' + QString(identifier).replace('"', "\"\"") + '"';
}

// The whole database in memory, taken from the file opened read-only. A database that
// another program is writing (locked past a short wait) or that is damaged is refused.
DatabasePtr snapshot(const QString& file, QString& error) {
    sqlite3* raw = nullptr;
    const QByteArray uri =
        QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded() + "?mode=ro";
    const int openRc =
        sqlite3_open_v2(uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // The handle is owned before the result is checked because SQLite can return a handle even
    // when opening fails, and that handle carries the error message and must be closed.
    DatabasePtr source(raw);
    if (openRc != SQLITE_OK) {
        error = QString("cannot be opened: %1")
                    .arg(raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString("out of memory"));
        return {};
    }
    // Reads on the source wait up to 2000 ms for another program's lock before reporting busy.
    sqlite3_busy_timeout(source.get(), 2000);
    // Reset so the in-memory open is judged only by the handle it returns.
    raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DatabasePtr copy(raw);
    if (!copy) {
        error = "cannot be read: out of memory";
        return {};
    }
    // Copies the source's main database into the in-memory one. If setup fails, the error is read
    // from the destination handle.
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
    int rc = backup ? SQLITE_OK : sqlite3_errcode(copy.get());
    if (backup) {
        // The backup step does not wait for a lock itself: it is retried while the
        // source's busy handler would.
        for (int tries = 0; tries < 10; ++tries) {
            // A page count of -1 copies every page in one step, which returns SQLITE_DONE when the
            // copy is complete.
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                break;
            // At most 10 tries 50 ms apart, so about half a second in total, before the lock is
            // reported.
            sqlite3_sleep(50);
        }
        // Frees the backup object. rc keeps the result of the last step, which decides the outcome
        // below.
        sqlite3_backup_finish(backup);
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        error = "is locked by another program that is writing it; nothing was read (try "
                "again when that program has finished, or after closing it)";
        return {};
    }
    // Any other result is reported as damage. For example, a file that is not a database gives
    // sqlite3_errstr's text for SQLITE_NOTADB.
    if (rc != SQLITE_DONE) {
        error = QString("is damaged or not an SQLite database (%1)")
                    .arg(QString::fromUtf8(sqlite3_errstr(rc)));
        return {};
    }
    try {
        // quick_check returns a single "ok" row for a sound database, otherwise one row per
        // problem. Only the first problem is reported.
        Query check(copy.get(), "PRAGMA quick_check");
        QStringList problems;
        while (check.next())
            if (check.text(0) != "ok")
                problems << check.text(0);
        if (!problems.isEmpty()) {
            error = QString("is damaged (%1)").arg(problems.first());
            return {};
        }
    } catch (const DatabaseError& e) {
        error = QString("is damaged (%1)").arg(e.message);
        return {};
    }
    return copy;
}

// table_info returns one row per column, with the name in column 1, and returns no rows for a
// missing table. A missing table therefore fails any non-empty column list. Names are compared
// without regard to case, so nickName matches nickname.
bool hasTable(sqlite3* db, const QString& table, const QStringList& columns) {
    Query q(db, QString("PRAGMA table_info(%1)").arg(quoted(table)));
    QStringList found;
    while (q.next())
        found << q.text(1).toLower();
    for (const QString& c : columns)
        if (!found.contains(c.toLower()))
            return false;
    return true;
}

// ---- Thunderbird ------------------------------------------------------------

// The properties of a card in Thunderbird's address book that its CSV export writes
// under a heading: read by the heading as the CSV reader reads them.
const QHash<QString, QString>& thunderbirdHeadings() {
    // Maps Thunderbird's property names to the headings the CSV reader recognises.
    static const QHash<QString, QString> headings{
        {"FirstName", "First Name"},       {"LastName", "Last Name"},
        {"DisplayName", "Display Name"},   {"NickName", "Nickname"},
        {"PrimaryEmail", "Primary Email"}, {"SecondEmail", "Secondary Email"},
        {"_AimScreenName", "Screen Name"}, {"WorkPhone", "Work Phone"},
        {"HomePhone", "Home Phone"},       {"FaxNumber", "Fax Number"},
        {"PagerNumber", "Pager Number"},   {"CellularNumber", "Mobile Number"},
        {"HomeAddress", "Home Address"},   {"HomeAddress2", "Home Address 2"},
        {"HomeCity", "Home City"},         {"HomeState", "Home State"},
        {"HomeZipCode", "Home ZipCode"},   {"HomeCountry", "Home Country"},
        {"WorkAddress", "Work Address"},   {"WorkAddress2", "Work Address 2"},
        {"WorkCity", "Work City"},         {"WorkState", "Work State"},
        {"WorkZipCode", "Work ZipCode"},   {"WorkCountry", "Work Country"},
        {"JobTitle", "Job Title"},         {"Department", "Department"},
        {"Company", "Organization"},       {"WebPage1", "Web Page 1"},
        {"WebPage2", "Web Page 2"},        {"BirthYear", "Birth Year"},
        {"BirthMonth", "Birth Month"},     {"BirthDay", "Birth Day"},
        {"Custom1", "Custom 1"},           {"Custom2", "Custom 2"},
        {"Custom3", "Custom 3"},           {"Custom4", "Custom 4"},
        {"Notes", "Notes"},
    };
    return headings;
}

// Thunderbird's own bookkeeping, which no address book shows.
bool isBookkeeping(const QString& name) {
    static const QStringList names{"LastModifiedDate", "PopularityIndex",      "RecordKey",
                                   "DbRowID",          "LowercasePrimaryEmail", "LowercaseSecondEmail"};
    return names.contains(name);
}

// Quotes every CSV field and doubles its quotes, so commas and line breaks in a value stay inside
// the field.
QString csvField(const QString& text) {
    return '"' + QString(text).replace('"', "\"\"") + '"';
}

// Matches a UID line with or without parameters, in any case.
bool hasUid(const ContactRecord& record) {
    for (const QString& line : record.extraLines)
        if (line.startsWith("UID:", Qt::CaseInsensitive) ||
            line.startsWith("UID;", Qt::CaseInsensitive))
            return true;
    return false;
}

// One card of the address book: its whole vCard where Thunderbird keeps one (since
// version 102), else its properties.
ParseResult readThunderbirdCard(const QList<std::pair<QString, QString>>& properties) {
    for (const auto& [name, value] : properties)
        if (name == "_vCard") {
            ParseResult parsed = contacts::readVCards(value.toUtf8());
            if (!parsed.fileError.isEmpty())
                parsed.problems.append({0, "its vCard " + parsed.fileError});
            return parsed;
        }
    // Without a vCard, the card's known properties are written as a one-row CSV text and parsed by
    // the CSV reader.
    QStringList headings;
    QStringList values;
    QStringList kept;
    for (const auto& [name, value] : properties) {
        // Empty values and bookkeeping properties are skipped.
        if (value.isEmpty() || isBookkeeping(name))
            continue;
        const QString heading = thunderbirdHeadings().value(name);
        if (!heading.isEmpty()) {
            headings << csvField(heading);
            values << csvField(value);
            continue;
        }
        // Any other property is kept under its own name.
        QString lineName;
        // Keeps only ASCII letters, digits and '-', uppercased. For example, "_GoogleTalk" becomes
        // X-THUNDERBIRD-GOOGLETALK. A name with none of these characters is dropped.
        for (const QChar c : name)
            if (c.unicode() < 128 && (c.isLetterOrNumber() || c == '-'))
                lineName += c.toUpper();
        if (!lineName.isEmpty())
            kept << "X-THUNDERBIRD-" + lineName + ':' + contacts::escapeText(value);
    }
    ParseResult parsed;
    // With no known heading, one empty record still takes the kept lines.
    if (headings.isEmpty()) {
        parsed.records.append(ContactRecord{});
    } else {
        parsed = contacts::readCsv((headings.join(',') + "\r\n" + values.join(',') + "\r\n").toUtf8());
        // When the CSV text cannot be read, the result is returned without the kept lines.
        if (!parsed.fileError.isEmpty()) {
            parsed.problems.append({0, parsed.fileError});
            return parsed;
        }
    }
    for (ContactRecord& r : parsed.records) {
        r.extraLines += kept;
        contacts::completeDerivedFields(r);
    }
    return parsed;
}

// The properties table holds one row per card, name and value. Rows are grouped by card, and cards
// are read in the order each one first appears by rowid.
void readThunderbird(sqlite3* db, const QString& file, SourceContents& contents) {
    contents.kind = "Thunderbird address book";
    // The cards in the order they were added.
    QList<QString> order;
    QHash<QString, QList<std::pair<QString, QString>>> cards;
    {
        Query q(db, "SELECT card, name, value FROM properties ORDER BY rowid");
        while (q.next()) {
            const QString card = q.text(0);
            // QHash keeps no order, so the first sighting of each card is recorded in `order`.
            if (!cards.contains(card))
                order << card;
            cards[card].append({q.text(1), q.text(2)});
        }
    }
    SourceFolder folder;
    for (const QString& card : order) {
        ParseResult parsed = readThunderbirdCard(cards.value(card));
        // For example, "abook.sqlite: card 5", followed by the vCard line when there is one.
        const QString place = QString("%1: card %2").arg(file, card);
        for (const auto& p : parsed.problems)
            contents.messages.append(
                {p.line > 0 ? QString("%1 (line %2 of its vCard)").arg(place).arg(p.line) : place,
                 p.reason, true});
        for (const auto& p : parsed.warnings)
            contents.messages.append(
                {p.line > 0 ? QString("%1 (line %2 of its vCard)").arg(place).arg(p.line) : place,
                 p.reason, false});
        // Reports a card that yields neither a record nor a problem.
        if (parsed.records.isEmpty() && parsed.problems.isEmpty())
            contents.messages.append({place, "holds no card", true});
        for (ContactRecord& r : parsed.records) {
            // A card without its own UID takes the card key as its UID, the same value that list
            // members name below as urn:uuid.
            if (!hasUid(r))
                r.extraLines.prepend("UID:" + contacts::escapeText(card));
            folder.records.append(std::move(r));
        }
    }
    // Mailing lists: distribution lists whose members are the cards by their UID.
    if (hasTable(db, "lists", {"uid", "name"})) {
        // A missing optional column is selected as NULL, which keeps the column positions and
        // reads as empty text.
        const bool nick = hasTable(db, "lists", {"nickName"});
        const bool description = hasTable(db, "lists", {"description"});
        const bool members = hasTable(db, "list_cards", {"list", "card"});
        Query q(db, QString("SELECT uid, name, %1, %2 FROM lists ORDER BY rowid")
                        .arg(nick ? "nickName" : "NULL", description ? "description" : "NULL"));
        while (q.next()) {
            const QString uid = q.text(0);
            // Each list is written as a group vCard and parsed by the vCard reader, like any other
            // card.
            QString card = "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\n";
            card += "FN:" + contacts::escapeText(q.text(1)) + "\r\n";
            if (!q.text(2).isEmpty())
                card += "NICKNAME:" + contacts::escapeText(q.text(2)) + "\r\n";
            if (!q.text(3).isEmpty())
                card += "NOTE:" + contacts::escapeText(q.text(3)) + "\r\n";
            card += "UID:" + contacts::escapeText(uid) + "\r\n";
            if (members) {
                // Prepared afresh for each list, with the list's UID bound as its parameter.
                Query m(db, "SELECT card FROM list_cards WHERE list = ?1 ORDER BY rowid");
                m.bind(1, uid);
                while (m.next())
                    card += "MEMBER:urn:uuid:" + m.text(0) + "\r\n";
            }
            card += "END:VCARD\r\n";
            ParseResult parsed = contacts::readVCards(card.toUtf8());
            const QString place = QString("%1: list %2").arg(file, uid);
            // A list's problems and warnings are all flagged true only when no record came out of
            // the list.
            for (const auto& p : parsed.problems + parsed.warnings)
                contents.messages.append({place, p.reason, parsed.records.isEmpty()});
            for (ContactRecord& r : parsed.records)
                folder.records.append(std::move(r));
        }
    }
    // All cards and lists end up in the single folder.
    contents.folders.append(std::move(folder));
}

// ---- Evolution --------------------------------------------------------------

// The file back end's database: a table "folders" names each address book by its
// folder_id, and the table of that name holds a contact per row, its vCard in the
// column "vcard" (the system address book's table is "folder_id").
void readEvolution(sqlite3* db, const QString& file, SourceContents& contents) {
    contents.kind = "Evolution address book";
    QStringList folderIds;
    {
        Query q(db, "SELECT folder_id FROM folders ORDER BY rowid");
        while (q.next())
            folderIds << q.text(0);
    }
    // Every address book's table is checked before any is read, so one bad table stops the whole
    // read before records are collected.
    for (const QString& id : folderIds)
        if (!hasTable(db, id, {"uid", "vcard"}))
            throw DatabaseError{QString("the address book \"%1\" has no table of contacts with "
                                        "the columns uid and vcard")
                                    .arg(id)};
    for (const QString& id : folderIds) {
        // One address book is the import's folder; several are a folder each.
        SourceFolder folder{folderIds.size() == 1 ? QStringList{} : QStringList{id}, {}};
        // The table name comes from the data, so it is quoted.
        Query q(db, QString("SELECT uid, vcard FROM %1 ORDER BY rowid").arg(quoted(id)));
        while (q.next()) {
            const QString place = QString("%1: contact %2").arg(file, q.text(0));
            // A row whose vCard is NULL or blank is reported and skipped.
            if (q.isNull(1) || q.text(1).trimmed().isEmpty()) {
                contents.messages.append({place, "has no vCard", true});
                continue;
            }
            ParseResult parsed = contacts::readVCards(q.text(1).toUtf8());
            const auto where = [&](int line) {
                return line > 0 ? QString("%1 (line %2 of its vCard)").arg(place).arg(line) : place;
            };
            for (const auto& p : parsed.problems)
                contents.messages.append({where(p.line), p.reason, true});
            for (const auto& p : parsed.warnings)
                contents.messages.append({where(p.line), p.reason, false});
            if (!parsed.fileError.isEmpty())
                contents.messages.append({place, parsed.fileError, true});
            folder.records += std::move(parsed.records);
        }
        contents.folders.append(std::move(folder));
    }
    // A database that lists no address books still yields one empty folder.
    if (folderIds.isEmpty())
        contents.folders.append(SourceFolder{});
}

} // namespace

SourceContents readAddressBookDatabase(const QString& file) {
    SourceContents contents;
    // Names the kind until a reader recognises the database. Each reader sets its own kind, and
    // that kind appears in the error message below.
    contents.kind = "SQLite database";
    QString error;
    DatabasePtr db = snapshot(file, error);
    if (!db) {
        contents.fileError = error;
        return contents;
    }
    try {
        // Thunderbird is checked first, so a database holding both layouts is read as Thunderbird.
        if (hasTable(db.get(), "properties", {"card", "name", "value"}))
            readThunderbird(db.get(), file, contents);
        else if (hasTable(db.get(), "folders", {"folder_id"}))
            readEvolution(db.get(), file, contents);
        else
            contents.fileError = "is an SQLite database but neither a Thunderbird address book "
                                 "(abook.sqlite, history.sqlite) nor an Evolution address book "
                                 "(contacts.db)";
    } catch (const DatabaseError& e) {
        // Partial results are dropped, leaving only the error. For example: "cannot be read as a
        // Evolution address book: …".
        contents.folders.clear();
        contents.messages.clear();
        contents.fileError = QString("cannot be read as a %1: %2").arg(contents.kind, e.message);
    }
    return contents;
}

} // namespace twsp::storetool
