#include "corre/carddav/CardDavStore.h"
#include "corre/carddav/CardJournal.h"
#include "corre/carddav/Keyring.h"

#include "VCard.h"
#include "corre/Catalog.h"
#include "corre/ContactItem.h"
#include "corre/EntryIds.h"
#include "outlook/Outlook.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

namespace corre::carddav {

using outlook::Error;
using outlook::Value;
using twsp::contacts::ContactRecord;

struct CardDavStore::Book {
    qint64 folder = 0;
    QUrl url;
    QString token;
    QString version; // the book's version at the last load
};

struct CardDavStore::CardRow {
    qint64 book = 0;
    QString href;
    QByteArray etag; // empty: not on the server (the item waits in "Deleted Items")
    QByteArray card;
};

// What became of a card whose DELETE was sent.
struct CardDavStore::Deletion {
    enum Outcome {
        Done,    // the server has the card no more
        NotDone, // the request never reached the server, or the server refused it (4xx)
        Kept,    // the server plainly still has the card (`card`)
        Unknown, // the answer did not say, and the server could not be asked
    };
    Outcome outcome = Done;
    int status = 0;  // the DELETE's answer, 0 when none came
    QString failure; // why it was not done, for messages
    std::optional<Card> card;
};

namespace {

// Runs `change` as one transaction of the file (or inside the caller's).
template <class F> void atomically(StoreFile& file, F&& change) {
    if (file.inTransaction()) {
        change();
        return;
    }
    file.beginTransaction();
    try {
        change();
        file.commitTransaction();
    } catch (...) {
        try {
            file.rollbackTransaction();
        } catch (const Error&) {
            // The change failed already; that failure is the one to report.
        }
        throw;
    }
}

std::optional<ContactRecord> readCard(const QByteArray& text) {
    twsp::contacts::ParseResult parsed = twsp::contacts::readVCards(text);
    if (parsed.records.isEmpty())
        return std::nullopt;
    return parsed.records.first();
}

bool hasUid(const QStringList& lines) {
    static const QRegularExpression uid(QStringLiteral("^([A-Za-z0-9-]+\\.)?UID[;:]"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (const QString& l : lines)
        if (uid.match(l).hasMatch())
            return true;
    return false;
}

QString bookKey(const QUrl& url) {
    QUrl u = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString text = u.toString(QUrl::FullyEncoded);
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
}

QString lastSegment(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// The ETag kept for a card on the server. A server that gave none for a write leaves
// it unknown ("?"): a change sent with it fails and reads the card again, and the
// next load fetches the card.
QString keptEtag(const QByteArray& etag) {
    return etag.isEmpty() ? QStringLiteral("?") : QString::fromUtf8(etag);
}

// The item's card is no longer on the server: its row stays, without an ETag, so that
// a move back into the book sends the card again.
void forgetServerCopy(StoreFile& file, qint64 item) {
    file.db().cached("UPDATE carddav_cards SET etag = NULL WHERE item = ?1").bind(1, item).exec();
}

} // namespace

QString runPasswordCommand(const QString& command, const QString& profileFolder) {
    Profile::requirePrivate(profileFolder);
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), command});
    // A command that asks (a key agent, a pin entry) talks to the user itself.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start();
    if (!process.waitForStarted(10000))
        throw Error(QStringLiteral("the password command could not be started"));
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(1000);
        throw Error(QStringLiteral("the password command did not finish within two minutes"));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Error(QStringLiteral("the password command failed (exit code %1)")
                        .arg(process.exitCode()));
    QByteArray out = process.readAllStandardOutput();
    const qsizetype end = out.indexOf('\n');
    QString password = QString::fromUtf8(end >= 0 ? out.left(end) : out);
    out.fill('\0');
    if (password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    if (password.isEmpty())
        throw Error(QStringLiteral("the password command printed no password"));
    return password;
}

CardDavStore::CardDavStore(QString storeName, CardDavAccount account, QString profileFolder,
                           PasswordPrompt prompt)
    : storeName_(std::move(storeName)), account_(std::move(account)),
      profileFolder_(std::move(profileFolder)), prompt_(std::move(prompt)) {}

CardDavStore::~CardDavStore() = default;

void CardDavStore::prepareCache(StoreFile& file) {
    Database& db = file.db();
    db.exec("CREATE TABLE IF NOT EXISTS carddav_books("
            "folder INTEGER PRIMARY KEY REFERENCES folders(id),"
            "url TEXT NOT NULL UNIQUE,"
            "sync_token TEXT)");
    db.exec("CREATE TABLE IF NOT EXISTS carddav_cards("
            "item INTEGER PRIMARY KEY REFERENCES items(id),"
            "book INTEGER NOT NULL,"
            "href TEXT NOT NULL,"
            "etag TEXT,"
            "card TEXT NOT NULL)");
    db.exec("CREATE INDEX IF NOT EXISTS carddav_cards_book ON carddav_cards(book, href)");
    bool hasVersion = false;
    {
        auto s = db.prepare("PRAGMA table_info(carddav_books)");
        while (s.step())
            hasVersion = hasVersion || s.text(1) == QLatin1String("version");
    }
    if (!hasVersion)
        db.exec("ALTER TABLE carddav_books ADD COLUMN version TEXT");
}

DavClient& CardDavStore::client() {
    if (client_)
        return *client_;
    const QUrl url(account_.url, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw Error(QStringLiteral("the address \"%1\" of the store \"%2\" is not a URL")
                        .arg(account_.url, storeName_));
    HttpAccount http;
    http.origin = url;
    http.user = account_.user;
    http.caFile = account_.caFile;
    if (!account_.user.isEmpty()) {
        if (!account_.passwordCommand.isEmpty())
            http.password = runPasswordCommand(account_.passwordCommand, profileFolder_);
        else if (account_.keyring)
            http.password = keyring::read(account_);
        else if (prompt_)
            http.password = prompt_(storeName_, account_);
        if (http.password.isEmpty())
            throw Error(QStringLiteral("no password is known for the store \"%1\": record how "
                                       "to get it (twsp-store set-password \"%1\" --keyring, "
                                       "or --password-command)")
                            .arg(storeName_));
    }
    client_ = std::make_unique<DavClient>(std::move(http));
    return *client_;
}

std::optional<CardDavStore::Book> CardDavStore::book(StoreFile& file, qint64 folder) {
    auto s = file.db().cached(
        "SELECT url, sync_token, version FROM carddav_books WHERE folder = ?1");
    s.bind(1, folder);
    if (!s.step())
        return std::nullopt;
    return Book{folder, QUrl(s.text(0)), s.isNull(1) ? QString() : s.text(1),
                s.isNull(2) ? QString() : s.text(2)};
}

std::optional<CardDavStore::CardRow> CardDavStore::cardRow(StoreFile& file, qint64 item) {
    auto s = file.db().cached("SELECT book, href, etag, card FROM carddav_cards WHERE item = ?1");
    s.bind(1, item);
    if (!s.step())
        return std::nullopt;
    return CardRow{s.integer(0), s.text(1), s.isNull(2) ? QByteArray() : s.text(2).toUtf8(),
                   s.text(3).toUtf8()};
}

qint64 CardDavStore::folderFor(StoreFile& file, const AddressBook& found) {
    const QString key = bookKey(found.url);
    {
        auto s = file.db().cached("SELECT folder FROM carddav_books WHERE url = ?1");
        s.bind(1, key);
        if (s.step())
            return s.integer(0);
    }
    qint64 folder = 0;
    atomically(file, [&] {
        // Two books of one name (or a book named like "Deleted Items") are told apart
        // by a number.
        const qint64 root = file.root().id;
        QSet<QString> taken;
        for (const FolderRow& f : file.children(root))
            taken.insert(f.name.toCaseFolded());
        // Whatever the server calls the book ("alice/contacts", "Clients\2024").
        const QString base = folderName(found);
        QString name = base;
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n)
            name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        folder = file.addFolder(root, name, outlook::ContactItem).id;
        file.db().cached("INSERT INTO carddav_books(folder, url) VALUES(?1, ?2)")
            .bind(1, folder)
            .bind(2, key)
            .exec();
    });
    return folder;
}

CardDavStore::Figures CardDavStore::sync(StoreFile& file) {
    prepareCache(file);
    DavClient& dav = client();
    // Another program's load or change of a card runs to its end before this load
    // reads the cache, and none starts before this one has written it.
    const StoreFile::UseLock lock(file);
    const qint64 before = dav.http().requestCount();
    Figures figures;
    const std::vector<AddressBook> books = dav.discover(QUrl(account_.url));
    QSet<qint64> present;
    for (const AddressBook& found : books) {
        AddressBook b = found;
        b.url = QUrl(bookKey(found.url));
        const qint64 folder = folderFor(file, b);
        present.insert(folder);
        syncBook(file, b, folder, figures);
        ++figures.books;
    }
    // Books gone from the server leave the store with their cards; cards that wait in
    // "Deleted Items" stay there.
    std::vector<qint64> gone;
    {
        auto s = file.db().cached("SELECT folder FROM carddav_books");
        while (s.step())
            if (!present.contains(s.integer(0)))
                gone.push_back(s.integer(0));
    }
    for (const qint64 folder : gone) {
        atomically(file, [&] {
            // Cards that wait elsewhere for their DELETE's outcome stay where they are.
            file.db().cached("UPDATE carddav_cards SET etag = NULL WHERE book = ?1")
                .bind(1, folder)
                .exec();
            for (const qint64 item : file.itemIds(folder)) {
                file.deleteItem(item);
                file.db().cached("DELETE FROM carddav_cards WHERE item = ?1").bind(1, item).exec();
                ++figures.removed;
            }
            file.db().cached("DELETE FROM carddav_books WHERE folder = ?1").bind(1, folder).exec();
        });
        try {
            file.removeEmptyFolder(folder);
        } catch (const Error&) {
            // A folder made inside it keeps it, as a local folder.
        }
    }
    figures.requests = dav.http().requestCount() - before;
    loaded_ = true;
    return figures;
}

void CardDavStore::syncBook(StoreFile& file, const AddressBook& found, qint64 folder,
                            Figures& figures) {
    DavClient& dav = client();
    // The cards of the book as the cache has them: href -> (item, ETag). A card whose
    // item is in another folder of the store left the book, and its DELETE may not
    // have been carried out (the answer did not come, or the program was killed while
    // it waited): it waits there until the server is asked whether it still has it.
    QHash<QString, std::pair<qint64, QByteArray>> cached;
    QHash<QString, qint64> waiting;
    {
        auto s = file.db().cached(
            "SELECT c.item, c.href, c.etag, i.folder FROM carddav_cards c "
            "JOIN items i ON i.id = c.item WHERE c.book = ?1 AND c.etag IS NOT NULL");
        s.bind(1, folder);
        while (s.step()) {
            if (s.integer(3) == folder)
                cached.insert(s.text(1), {s.integer(0), s.text(2).toUtf8()});
            else
                waiting.insert(s.text(1), s.integer(0));
        }
    }
    const std::optional<Book> known = book(file, folder);
    // The server says the book is as it was at the last load: nothing to ask.
    if (known && !found.version.isEmpty() && known->version == found.version && waiting.isEmpty())
        return;
    const QString token = known ? known->token : QString();

    std::vector<CardState> listed;
    QStringList removed;
    QString newToken;
    std::optional<Changes> changes;
    if (found.syncCollection && !account_.etagOnly)
        changes = dav.changesSince(found, token);
    if (changes && !token.isEmpty()) {
        listed = std::move(changes->changed);
        for (const QString& href : changes->removed)
            if (cached.contains(href))
                removed << href;
        newToken = changes->token;
    } else {
        if (changes) {
            listed = std::move(changes->changed); // every card, with the first token
            newToken = changes->token;
        } else {
            listed = dav.listCards(found);
        }
        QSet<QString> present;
        for (const CardState& c : listed)
            present.insert(c.href);
        for (auto it = cached.cbegin(); it != cached.cend(); ++it)
            if (!present.contains(it.key()))
                removed << it.key();
    }
    QStringList fetch;
    for (const CardState& c : listed) {
        if (waiting.contains(c.href))
            continue;
        const auto it = cached.constFind(c.href);
        if (it == cached.cend() || it->second != c.etag)
            fetch << c.href;
    }
    const std::vector<Card> cards = dav.fetchCards(found, fetch);
    // What the server says of each waiting card; an item whose card it cannot tell of
    // waits for the next load.
    std::vector<std::pair<qint64, std::optional<Card>>> decided;
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        try {
            decided.emplace_back(it.value(), dav.getCard(found.url, it.key()));
        } catch (const Error&) {
        }
    }
    atomically(file, [&] {
        for (const auto& [item, card] : decided) {
            if (card) {
                // Still there: the item goes back into the book.
                takeBack(file, item, folder, *card);
                ++figures.fetched;
            } else {
                forgetServerCopy(file, item);
            }
        }
        for (const Card& card : cards) {
            const auto it = cached.constFind(card.href);
            if (storeCard(file, folder, it == cached.cend() ? 0 : it->first, card))
                ++figures.fetched;
            else
                ++figures.unreadable;
        }
        for (const QString& href : removed) {
            const qint64 item = cached.value(href).first;
            file.deleteItem(item);
            file.db().cached("DELETE FROM carddav_cards WHERE item = ?1").bind(1, item).exec();
            ++figures.removed;
        }
        auto s = file.db().cached(
            "UPDATE carddav_books SET sync_token = ?2, version = ?3 WHERE folder = ?1");
        s.bind(1, folder);
        if (newToken.isEmpty())
            s.bindNull(2);
        else
            s.bind(2, newToken);
        if (found.version.isEmpty())
            s.bindNull(3);
        else
            s.bind(3, found.version);
        s.exec();
    });
}

bool CardDavStore::storeCard(StoreFile& file, qint64 folder, qint64 item, const Card& card) {
    const std::optional<ContactRecord> record = readCard(card.text);
    if (!record)
        return false;
    const Catalog& catalog = Catalog::get();
    ItemRecord r;
    StoreFile::ItemChanges changes;
    const Value stamp(nowStamp());
    if (item && file.loadItem(item, r)) {
        changes.columns.assign(catalog.columns().size(), true);
        changes.extra = true;
    } else {
        item = 0;
        r.folder = folder;
        r.itemType = outlook::ContactItem;
        r.values.assign(catalog.columns().size(), Value());
        r.values[size_t(catalog.messageClass().column)] =
            Value(Catalog::standardMessageClass(outlook::ContactItem));
        r.values[size_t(catalog.creationTime().column)] = stamp;
    }
    const Value messageClass = r.values[size_t(catalog.messageClass().column)];
    try {
        recordToValues(*record, r.values);
    } catch (const Error&) {
        return false;
    }
    // A card names no message class: the item keeps its own, a new one the standard.
    Value& cls = r.values[size_t(catalog.messageClass().column)];
    if (cls.isEmpty() || cls.text().isEmpty())
        cls = messageClass.isEmpty() ? Value(Catalog::standardMessageClass(outlook::ContactItem))
                                     : messageClass;
    r.values[size_t(catalog.lastModificationTime().column)] = stamp;
    r.extra = record->extraLines.join(QLatin1Char('\n'));
    file.saveItem(r, changes, {});
    auto s = file.db().cached("INSERT OR REPLACE INTO carddav_cards(item, book, href, etag, card) "
                              "VALUES(?1, ?2, ?3, ?4, ?5)");
    s.bind(1, r.id).bind(2, folder).bind(3, card.href);
    s.bind(4, keptEtag(card.etag)).bind(5, QString::fromUtf8(card.text)).exec();
    return true;
}

void CardDavStore::requireNoTransaction(StoreFile& file, const ItemRecord& record) const {
    // The server takes each change at once; a transaction could not take it back.
    if (file.inTransaction())
        throw Error(QStringLiteral("%1 cannot be changed inside a transaction: the address "
                                   "book takes each change on the server at once")
                        .arg(describe(record)));
}

QString CardDavStore::describe(const ItemRecord& record) const {
    const Value& subject = record.values.empty()
                               ? Value()
                               : record.values[size_t(Catalog::get().subject().column)];
    return QStringLiteral("the contact \"%1\" of the store \"%2\"")
        .arg(subject.isEmpty() ? QString() : subject.text(), storeName_);
}

void CardDavStore::refresh(StoreFile& file, qint64 item) {
    try {
        const std::optional<CardRow> row = cardRow(file, item);
        if (!row)
            return;
        const std::optional<Book> b = book(file, row->book);
        if (!b)
            return;
        std::optional<Card> card = client().getCard(b->url, row->href);
        atomically(file, [&] {
            ItemRecord r;
            const bool inBook = file.loadItem(item, r) && r.folder == row->book;
            if (!card) {
                // Gone from the server: gone from the book here as well.
                if (inBook) {
                    file.deleteItem(item);
                    file.db().cached("DELETE FROM carddav_cards WHERE item = ?1").bind(1, item).exec();
                }
                return;
            }
            if (inBook)
                storeCard(file, row->book, item, *card);
        });
    } catch (const Error&) {
        // The server cannot be reached: the cache keeps what it had, and the next load
        // compares it with the server again.
    }
}

void CardDavStore::refused(StoreFile& file, const ItemRecord& record, const QString& what,
                           int status) {
    refresh(file, record.id);
    if (status == 412)
        throw Error(QStringLiteral("%1 was not %2: the card was changed on the server since it "
                                   "was loaded (412 Precondition Failed). The server's copy was "
                                   "kept and read again.")
                        .arg(describe(record), what));
    throw Error(QStringLiteral("%1 was not %2: the server answered %3")
                    .arg(describe(record), what, statusText(status)));
}

QByteArray CardDavStore::cardText(StoreFile& file, const ItemRecord& record,
                                  const std::optional<CardRow>& row, bool* changed) {
    (void)file;
    ContactRecord next = recordFromValues(record.values);
    std::optional<ContactRecord> original;
    if (row)
        original = readCard(row->card);
    if (original)
        next.extraLines = original->extraLines;
    else if (!record.extra.isEmpty())
        next.extraLines = record.extra.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!hasUid(next.extraLines))
        next.extraLines << QStringLiteral("UID:") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray text = twsp::contacts::writeVCard(next);
    if (changed)
        *changed = !original || text != twsp::contacts::writeVCard(*original);
    return text;
}

void CardDavStore::save(StoreFile& file, ItemRecord& next, const StoreFile::ItemChanges& changes,
                        const std::vector<AttachmentRow>& newAttachments) {
    const std::optional<Book> b = book(file, next.folder);
    if (!b) {
        const cardjournal::Recording recording(file, run_);
        file.saveItem(next, changes, newAttachments);
        return;
    }
    if (!newAttachments.empty())
        throw Error(QStringLiteral("%1 takes no attachments: it is a card of an address book")
                        .arg(describe(next)));
    DavClient& dav = client();
    requireNoTransaction(file, next);
    const StoreFile::UseLock lock(file);
    if (!next.id) {
        // A new card.
        const QByteArray text = cardText(file, next, std::nullopt);
        const QString href = b->url.path(QUrl::FullyDecoded) +
                             QUuid::createUuid().toString(QUuid::WithoutBraces) +
                             QStringLiteral(".vcf");
        const WriteResult put = dav.putCard(b->url, href, text, {});
        if (!put.ok())
            throw Error(QStringLiteral("%1 was not added: the server answered %2")
                            .arg(describe(next), statusText(put.status)));
        atomically(file, [&] {
            const cardjournal::Recording recording(file, run_);
            file.saveItem(next, changes, {});
            auto s = file.db().cached("INSERT OR REPLACE INTO carddav_cards(item, book, href, "
                                      "etag, card) VALUES(?1, ?2, ?3, ?4, ?5)");
            s.bind(1, next.id).bind(2, b->folder).bind(3, href);
            s.bind(4, keptEtag(put.etag)).bind(5, QString::fromUtf8(text)).exec();
            if (run_)
                cardjournal::note(file, *run_, next.id,
                                  {{}, {b->folder, href, keptEtag(put.etag).toUtf8(), text}});
        });
        return;
    }
    const std::optional<CardRow> row = cardRow(file, next.id);
    if (!row || row->etag.isEmpty()) {
        const cardjournal::Recording recording(file, run_);
        file.saveItem(next, changes, {});
        return;
    }
    // The card as the item will be stored: the changed values over the stored ones.
    ItemRecord stored;
    if (!file.loadItem(next.id, stored))
        throw Error(QStringLiteral("%1 no longer exists").arg(describe(next)));
    for (size_t i = 0; i < changes.columns.size() && i < stored.values.size(); ++i)
        if (changes.columns[i])
            stored.values[i] = next.values[i];
    bool changed = false;
    const QByteArray text = cardText(file, stored, row, &changed);
    if (!changed) {
        const cardjournal::Recording recording(file, run_);
        file.saveItem(next, changes, {});
        return;
    }
    const WriteResult put = dav.putCard(b->url, row->href, text, row->etag);
    if (!put.ok())
        refused(file, next, QStringLiteral("saved"), put.status);
    atomically(file, [&] {
        const cardjournal::Recording recording(file, run_);
        file.saveItem(next, changes, {});
        auto s = file.db().cached("UPDATE carddav_cards SET etag = ?2, card = ?3 WHERE item = ?1");
        s.bind(1, next.id);
        s.bind(2, keptEtag(put.etag)).bind(3, QString::fromUtf8(text)).exec();
        if (run_)
            cardjournal::note(file, *run_, next.id,
                              {{b->folder, row->href, row->etag, row->card},
                               {b->folder, row->href, keptEtag(put.etag).toUtf8(), text}});
    });
}

CardDavStore::Deletion CardDavStore::deleteOnServer(const QUrl& book, const QString& href,
                                                    const QByteArray& etag) {
    DavClient& dav = client();
    Deletion d;
    try {
        const WriteResult gone = dav.deleteCard(book, href, etag);
        d.status = gone.status;
        if (gone.ok() || gone.status == 404 || gone.status == 410)
            return d;
        d.failure = QStringLiteral("the server answered %1").arg(statusText(gone.status));
    } catch (const RequestNotSent& e) {
        d.outcome = Deletion::NotDone;
        d.failure = e.message();
        return d;
    } catch (const Error& e) {
        // Sent, but the answer did not come: the server may have carried it out.
        d.failure = e.message();
    }
    // An error answer, or none, may come after the card was deleted: the server is
    // asked whether it still has it, and nothing is guessed.
    try {
        d.card = dav.getCard(book, href);
    } catch (const Error&) {
        // A refusal (401, 403, 412, ...) says the request was not carried out; a server
        // error or a lost answer says nothing.
        const bool refused = d.status >= 400 && d.status < 500;
        d.outcome = refused ? Deletion::NotDone : Deletion::Unknown;
        return d;
    }
    d.outcome = d.card ? Deletion::Kept : Deletion::Done;
    return d;
}

void CardDavStore::takeBack(StoreFile& file, qint64 item, qint64 book, const Card& card) {
    ItemRecord r;
    if (!file.loadItemHead(item, r))
        return;
    if (r.folder != book)
        file.moveItem(item, book);
    // A card that cannot be read keeps the item as it was; the next load tries again.
    storeCard(file, book, item, card);
}

void CardDavStore::notDone(const ItemRecord& record, const QString& what,
                           const Deletion& deletion) const {
    if (deletion.status == 412 && deletion.card)
        throw Error(QStringLiteral("%1 was not %2: the card was changed on the server since it "
                                   "was loaded (412 Precondition Failed). The server's copy was "
                                   "kept and read again.")
                        .arg(describe(record), what));
    throw Error(QStringLiteral("%1 was not %2: %3").arg(describe(record), what, deletion.failure));
}

qint64 CardDavStore::currentFolder(StoreFile& file, const ItemRecord& record) {
    ItemRecord head;
    if (!file.loadItemHead(record.id, head))
        throw Error(QStringLiteral("%1 no longer exists").arg(describe(record)));
    return head.folder;
}

bool CardDavStore::touchesServer(StoreFile& file, const ItemRecord& record, qint64 targetFolder) {
    if (targetFolder && book(file, targetFolder))
        return true;
    const std::optional<CardRow> row = cardRow(file, record.id);
    return row && !row->etag.isEmpty() && book(file, record.folder);
}

void CardDavStore::moveOffServer(StoreFile& file, ItemRecord& record, qint64 target,
                                 const Book& from, const CardRow& row, const QString& what) {
    // The item is where it is going before the server is asked to delete the card: a
    // program killed while it waits for the answer leaves it there, with its card row
    // naming the book, and the next load asks the server.
    atomically(file, [&] {
        const cardjournal::Recording recording(file, run_);
        file.moveItem(record.id, target);
        if (run_)
            cardjournal::note(file, *run_, record.id, {{from.folder, row.href, row.etag, row.card}, {}});
    });
    const Deletion d = deleteOnServer(from.url, row.href, row.etag);
    switch (d.outcome) {
    case Deletion::Done:
        atomically(file, [&] { forgetServerCopy(file, record.id); });
        break;
    case Deletion::Unknown:
        break; // the next load decides
    case Deletion::NotDone:
    case Deletion::Kept:
        atomically(file, [&] {
            if (run_)
                cardjournal::dropLatest(file, *run_, record.id); // the move did not happen
            if (d.card)
                takeBack(file, record.id, from.folder, *d.card);
            else
                file.moveItem(record.id, from.folder);
        });
        notDone(record, what, d);
    }
    record.folder = target;
}

bool CardDavStore::remove(StoreFile& file, ItemRecord& record, int flags) {
    if (flags != outlook::RemoveToDeletedItems && flags != outlook::RemovePermanently)
        throw Error(QStringLiteral("%1 is not a delete flag (0 or 1)").arg(flags));
    if (touchesServer(file, record))
        client(); // may ask for the password: before the lock is taken
    const StoreFile::UseLock lock(file);
    record.folder = currentFolder(file, record);
    const std::optional<CardRow> row = cardRow(file, record.id);
    const std::optional<Book> b = book(file, record.folder);
    const qint64 deleted = file.deletedItems().id;
    const bool toDeleted = flags == outlook::RemoveToDeletedItems && record.folder != deleted;
    if (b && row && !row->etag.isEmpty()) {
        requireNoTransaction(file, record);
        if (toDeleted) {
            moveOffServer(file, record, deleted, *b, *row, QStringLiteral("deleted"));
            return false;
        }
        // For good: the item goes unless the server plainly still has the card (when it
        // cannot tell, a card still there comes back at the next load).
        const Deletion d = deleteOnServer(b->url, row->href, row->etag);
        if (d.outcome == Deletion::NotDone || d.outcome == Deletion::Kept) {
            if (d.card)
                atomically(file, [&] { takeBack(file, record.id, b->folder, *d.card); });
            notDone(record, QStringLiteral("deleted"), d);
        }
    }
    atomically(file, [&] {
        const cardjournal::Recording recording(file, run_);
        if (toDeleted) {
            file.moveItem(record.id, deleted);
            forgetServerCopy(file, record.id);
        } else {
            file.deleteItem(record.id);
            file.db().cached("DELETE FROM carddav_cards WHERE item = ?1").bind(1, record.id).exec();
        }
        if (run_ && row)
            cardjournal::note(file, *run_, record.id,
                              {{row->book, row->href, b ? row->etag : QByteArray(), row->card}, {}});
    });
    if (toDeleted) {
        record.folder = deleted;
        return false;
    }
    return true;
}

void CardDavStore::removeAfterCopy(StoreFile& file, const ItemRecord& record) {
    ItemRecord r = record;
    remove(file, r, outlook::RemovePermanently);
}

void CardDavStore::move(StoreFile& file, ItemRecord& record, qint64 targetFolder) {
    if (record.folder == targetFolder)
        return;
    if (touchesServer(file, record, targetFolder))
        client(); // may ask for the password: before the lock is taken
    const StoreFile::UseLock lock(file);
    record.folder = currentFolder(file, record);
    if (record.folder == targetFolder)
        return;
    const std::optional<CardRow> row = cardRow(file, record.id);
    const std::optional<Book> from = book(file, record.folder);
    const std::optional<Book> to = book(file, targetFolder);
    const bool onServer = from && row && !row->etag.isEmpty();
    if (!onServer && !to) {
        const cardjournal::Recording recording(file, run_);
        file.moveItem(record.id, targetFolder);
        record.folder = targetFolder;
        return;
    }
    requireNoTransaction(file, record);
    if (!to) {
        moveOffServer(file, record, targetFolder, *from, *row, QStringLiteral("moved"));
        return;
    }
    DavClient& dav = client();
    ItemRecord stored;
    if (!file.loadItem(record.id, stored))
        throw Error(QStringLiteral("%1 no longer exists").arg(describe(record)));
    const QByteArray text = cardText(file, stored, row);
    const QString name = row ? lastSegment(row->href)
                             : QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                   QStringLiteral(".vcf");
    const QString href = to->url.path(QUrl::FullyDecoded) + name;
    // Back where it was, or into another book: it must not be there yet. The copy is
    // on the server before the card leaves its old book.
    const WriteResult put = dav.putCard(to->url, href, text, {});
    if (!put.ok())
        throw Error(QStringLiteral("%1 was not moved: the server answered %2%3")
                        .arg(describe(record), statusText(put.status),
                             put.status == 412 ? QStringLiteral(" (a card of that name is "
                                                                "in the address book)")
                                               : QString()));
    if (onServer) {
        const Deletion d = deleteOnServer(from->url, row->href, row->etag);
        if (d.outcome == Deletion::NotDone || d.outcome == Deletion::Kept) {
            if (!put.etag.isEmpty()) {
                try {
                    dav.deleteCard(to->url, href, put.etag); // take the copy back
                } catch (const Error&) {
                    // The copy stays on the server; the next load finds it in its book.
                }
            }
            if (d.card)
                atomically(file, [&] { takeBack(file, record.id, from->folder, *d.card); });
            notDone(record, QStringLiteral("moved"), d);
        }
        // Unknown: a card still in the old book comes back at its next load.
    }
    atomically(file, [&] {
        const cardjournal::Recording recording(file, run_);
        file.moveItem(record.id, targetFolder);
        auto s = file.db().cached("INSERT OR REPLACE INTO carddav_cards(item, book, href, "
                                  "etag, card) VALUES(?1, ?2, ?3, ?4, ?5)");
        s.bind(1, record.id).bind(2, to->folder).bind(3, href);
        s.bind(4, keptEtag(put.etag)).bind(5, QString::fromUtf8(text)).exec();
        if (run_) {
            cardjournal::Side before;
            if (row)
                before = {row->book, row->href, onServer ? row->etag : QByteArray(), row->card};
            cardjournal::note(file, *run_, record.id,
                              {before, {to->folder, href, keptEtag(put.etag).toUtf8(), text}});
        }
    });
    record.folder = targetFolder;
}

namespace {

// "Subject" (ENTRYID) of a recorded change's item, from the cache or, for an item that
// is gone, from the record.
QString recordedName(StoreFile& file, const journal::Entry& e) {
    const PropertyDef& subject = Catalog::get().subject();
    QString text;
    ItemRecord head;
    if (file.loadItemHead(e.item, head)) {
        text = head.values[size_t(subject.column)].toDisplayText();
    } else {
        auto s = file.db().cached(
            "SELECT before FROM journal_values WHERE entry=?1 AND property=?2");
        s.bind(1, e.seq).bind(2, subject.name);
        if (s.step() && !s.isNull(0))
            text = s.text(0);
    }
    return QStringLiteral("\"%1\" (%2)").arg(text, makeEntryId(file.storeId(), ObjectTag::Item, e.item));
}

// Puts the item's card row back as it was before the change (none: no row).
void restoreCardRow(StoreFile& file, qint64 item, const cardjournal::Side& before,
                    const QByteArray& etag) {
    if (before.book == 0) {
        file.db().cached("DELETE FROM carddav_cards WHERE item = ?1").bind(1, item).exec();
        return;
    }
    auto s = file.db().cached("INSERT OR REPLACE INTO carddav_cards(item, book, href, etag, card) "
                              "VALUES(?1, ?2, ?3, ?4, ?5)");
    s.bind(1, item).bind(2, before.book).bind(3, before.href);
    if (etag.isEmpty())
        s.bindNull(4);
    else
        s.bind(4, QString::fromUtf8(etag));
    s.bind(5, QString::fromUtf8(before.card)).exec();
}

} // namespace

journal::EntryOutcome CardDavStore::undoEntry(StoreFile& file, const journal::Entry& e,
                                              bool dryRun) {
    const std::optional<cardjournal::Note> note = cardjournal::noteOf(file, e.seq);
    if (!note)
        return journal::undoEntry(file, e, dryRun);
    const cardjournal::Side& before = note->before;
    const cardjournal::Side& after = note->after;
    const bool wasOn = before.book != 0 && !before.etag.isEmpty();
    const bool isOn = after.book != 0 && !after.etag.isEmpty();
    const bool deleted = e.kind == QLatin1String("delete");
    journal::EntryOutcome out;
    const auto leave = [&](const QString& why, bool mark) {
        out.left << why;
        if (mark && !dryRun)
            journal::markLeft(file, e);
        return out;
    };
    // The cache first: the item must be as the run left it.
    if (deleted) {
        if (journal::itemExists(file, e.item))
            return leave(QStringLiteral("%1 is in the store again").arg(recordedName(file, e)), true);
    } else {
        const QString changed = journal::changedSince(file, e);
        if (!changed.isEmpty())
            return leave(changed, true);
    }
    if (!wasOn && !isOn) {
        // The change never reached the server: the cache alone goes back.
        if (dryRun || !deleted)
            return journal::undoEntry(file, e, dryRun);
        atomically(file, [&] {
            out = journal::undoEntry(file, e, false);
            if (out.reversed)
                restoreCardRow(file, e.item, before, {});
        });
        return out;
    }
    const QString name = recordedName(file, e);
    const std::optional<CardRow> row = deleted ? std::nullopt : cardRow(file, e.item);
    if (isOn && (!row || row->book != after.book || row->href != after.href ||
                 row->etag != after.etag))
        return leave(QStringLiteral("%1: its card was changed on the server since the run; the "
                                    "server's card was kept")
                         .arg(name),
                     true);
    if (!isOn && row && !row->etag.isEmpty())
        return leave(QStringLiteral("%1: the server has not yet confirmed that the run deleted its "
                                    "card; load the store and undo again")
                         .arg(name),
                     false);
    std::optional<Book> into;
    if (wasOn) {
        into = book(file, before.book);
        if (!into)
            return leave(QStringLiteral("%1 came from an address book that is gone since the run")
                             .arg(name),
                         true);
    }
    const std::optional<Book> from = isOn ? book(file, after.book) : std::nullopt;
    if (isOn && !from)
        return leave(QStringLiteral("%1 is in an address book that is gone since the run").arg(name),
                     true);
    if (dryRun)
        return journal::undoEntry(file, e, true);

    QByteArray etag;
    try {
        DavClient& dav = client();
        const StoreFile::UseLock lock(file);
        // The ETag the run left; one the server did not name is the card's when its text
        // is still the run's.
        QByteArray runEtag = after.etag;
        if (isOn && runEtag == "?") {
            const std::optional<Card> card = dav.getCard(from->url, after.href);
            if (!card || card->text != after.card)
                return leave(QStringLiteral("%1: its card was changed on the server since the run; "
                                            "the server's card was kept")
                                 .arg(name),
                             true);
            runEtag = card->etag;
        }
        const bool samePlace = wasOn && isOn && before.book == after.book && before.href == after.href;
        if (samePlace) {
            // A save: the card's former text, over exactly the version the run wrote.
            const WriteResult put = dav.putCard(into->url, before.href, before.card, runEtag);
            if (put.status == 412) {
                refresh(file, e.item);
                return leave(QStringLiteral("%1: its card was changed on the server since the run "
                                            "(412 Precondition Failed); the server's card was kept")
                                 .arg(name),
                             true);
            }
            if (!put.ok())
                return leave(QStringLiteral("%1: its card was not restored: the server answered %2")
                                 .arg(name, statusText(put.status)),
                             false);
            etag = keptEtag(put.etag).toUtf8();
        } else {
            if (wasOn) {
                // Sent again where it was; it must not be there (or elsewhere in the book
                // under its UID) yet.
                const WriteResult put = dav.putCard(into->url, before.href, before.card, {});
                if (put.status == 412 || put.status == 409)
                    return leave(QStringLiteral("%1: a card of its name or UID is in the address "
                                                "book again (%2); it was left there")
                                     .arg(name, before.href),
                                 true);
                if (!put.ok())
                    return leave(QStringLiteral("%1: its card was not sent again: the server "
                                                "answered %2")
                                     .arg(name, statusText(put.status)),
                                 false);
                etag = keptEtag(put.etag).toUtf8();
            }
            if (isOn) {
                // The card the run put on the server leaves it, in exactly that version.
                const WriteResult gone = dav.deleteCard(from->url, after.href, runEtag);
                if (!gone.ok() && gone.status != 404 && gone.status != 410) {
                    if (wasOn && !etag.isEmpty() && etag != "?") {
                        try {
                            dav.deleteCard(into->url, before.href, etag); // take it back
                        } catch (const Error&) {
                            // It stays; the next load finds it in its book.
                        }
                    }
                    if (gone.status == 412)
                        refresh(file, e.item);
                    return leave(gone.status == 412
                                     ? QStringLiteral("%1: its card was changed on the server since "
                                                      "the run (412 Precondition Failed); the "
                                                      "server's card was kept")
                                           .arg(name)
                                     : QStringLiteral("%1: its card was not taken off the server: "
                                                      "the server answered %2")
                                           .arg(name, statusText(gone.status)),
                                 gone.status == 412);
                }
            }
        }
        atomically(file, [&] {
            out = journal::undoEntry(file, e, false);
            restoreCardRow(file, e.item, before, etag);
        });
    } catch (const Error& error) {
        return leave(QStringLiteral("%1 was not restored: %2").arg(name, error.message()), false);
    }
    return out;
}

} // namespace corre::carddav
