/*
 * Stores and reads pairs of items marked as not duplicates, in the store file's kept_apart table.
 * keepApart turns entry IDs into row IDs, then into lasting references ("uid:" for a card with a
 * UID, otherwise "item:"), and inserts each pair sorted so either order hits the same key.
 * keptApartPairs reverses this: it reads every row, resolves UID references with one pass over the
 * cards, and gives back the entry IDs the items have now. forgetKeptApart deletes the rows that
 * name an item in either form. The writers parse every entry ID before opening a change, so a
 * malformed ID throws before anything is written.
 */
#include "corre/KeptApart.h"

#include "corre/EntryIds.h"
#include "corre/StoreFile.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <set>
#include <utility>

namespace corre {

using outlook::Error;
using outlook::ItemPair;

namespace {

const QString kItemPrefix = QStringLiteral("item:");
const QString kUidPrefix = QStringLiteral("uid:");

// Tables a store file may lack are looked up here before any query touches them.
bool hasTable(StoreFile& file, const char* name) {
    auto s = file.db().cached("SELECT 1 FROM sqlite_schema WHERE type='table' AND name=?1");
    s.bind(1, QString::fromLatin1(name));
    return s.step();
}

// The item's row ID; throws unless the entry ID names an item of this store.
qint64 itemOf(StoreFile& file, const QString& entryId) {
    // An ID of another store, or of a non-item object, fails here even when its number matches an
    // item row of this store.
    const auto parsed = parseEntryId(entryId);
    if (!parsed || parsed->tag != ObjectTag::Item || parsed->storeId != file.storeId())
        throw Error(QStringLiteral("\"%1\" is not the entry ID of an item of the store file \"%2\"")
                        .arg(entryId.left(200), file.path()));
    return parsed->id;
}

// How the table names the item: by its card's UID when it is a card that has one.
QString referenceOf(StoreFile& file, qint64 item, bool hasCards) {
    if (hasCards) {
        auto s = file.db().cached("SELECT card FROM carddav_cards WHERE item=?1");
        s.bind(1, item);
        if (s.step()) {
            const QString uid = cardUid(s.text(0));
            // A card without a UID line falls back to its row ID, as do items that are not cards.
            if (!uid.isEmpty())
                return kUidPrefix + uid;
        }
    }
    return kItemPrefix + QString::number(item);
}

} // namespace

QString cardUid(QStringView card) {
    const auto lineAt = [&card](qsizetype from, qsizetype& end) {
        end = card.indexOf(u'\n', from);
        if (end < 0)
            end = card.size();
        QStringView line = card.mid(from, end - from);
        if (line.endsWith(u'\r'))
            line.chop(1);
        return line;
    };
    // Each pass takes one line, dropping a trailing CR so CRLF and LF cards read alike; `end` is
    // the line's newline, so `at` moves past it.
    for (qsizetype at = 0; at < card.size();) {
        qsizetype end = 0;
        const QStringView line = lineAt(at, end);
        const qsizetype colon = line.indexOf(u':');
        // A colon at position zero leaves no name, so that line is passed over.
        if (colon > 0) {
            // Parameters after ';' and a group prefix before the last '.' are cut, so
            // "item1.UID;VALUE=text:abc" is compared as "UID" and gives "abc".
            QStringView name = line.left(colon);
            if (const qsizetype semicolon = name.indexOf(u';'); semicolon >= 0)
                name = name.left(semicolon);
            if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
                name = name.mid(dot + 1);
            if (name.compare(u"UID", Qt::CaseInsensitive) == 0) {
                QString value = line.mid(colon + 1).toString();
                // A folded line goes on in the lines that start with a blank or a tab.
                for (qsizetype next = end + 1;
                     next < card.size() && (card[next] == u' ' || card[next] == u'\t');) {
                    // mid(1) drops the one leading blank that folding added; `end` advances so the
                    // loop tests the line after.
                    value += lineAt(next, end).mid(1);
                    next = end + 1;
                }
                // Only the first UID line counts, with surrounding whitespace trimmed.
                return value.trimmed();
            }
        }
        at = end + 1;
    }
    return {};
}

std::vector<ItemPair> keptApartPairs(StoreFile& file) {
    if (!hasTable(file, "kept_apart"))
        return {};
    std::vector<std::pair<QString, QString>> rows;
    QSet<QString> uids;
    {
        auto s = file.db().cached("SELECT first, second FROM kept_apart");
        while (s.step()) {
            rows.emplace_back(s.text(0), s.text(1));
            for (const QString& reference : {rows.back().first, rows.back().second})
                if (reference.startsWith(kUidPrefix))
                    uids.insert(reference.mid(kUidPrefix.size()));
        }
    }
    // The items whose cards have those UIDs: one walk over the cards, made only when
    // some pair names a card.
    QHash<QString, std::vector<qint64>> itemsByUid;
    // A UID that no card has now gets no map entry, so its pairs drop out of the result but stay
    // in the table.
    if (!uids.isEmpty() && hasTable(file, "carddav_cards")) {
        auto s = file.db().cached("SELECT item, card FROM carddav_cards ORDER BY item");
        while (s.step()) {
            const QString uid = cardUid(s.text(1));
            if (uids.contains(uid))
                itemsByUid[uid].push_back(s.integer(0));
        }
    }
    const auto itemsOf = [&](const QString& reference) -> std::vector<qint64> {
        if (reference.startsWith(kItemPrefix)) {
            bool ok = false;
            // A number that does not parse resolves to no items; the row ID is not checked against
            // the items table here.
            const qint64 id = reference.mid(kItemPrefix.size()).toLongLong(&ok);
            return ok ? std::vector<qint64>{id} : std::vector<qint64>{};
        }
        if (reference.startsWith(kUidPrefix))
            return itemsByUid.value(reference.mid(kUidPrefix.size()));
        return {};
    };
    // Pairs are keyed by smaller and larger row ID, so (5,3) after (3,5) is dropped; a UID held by
    // items 3 and 7, paired with item:5, gives (3,5) and (7,5).
    std::set<std::pair<qint64, qint64>> seen;
    std::vector<ItemPair> pairs;
    for (const auto& [first, second] : rows) {
        for (const qint64 a : itemsOf(first)) {
            for (const qint64 b : itemsOf(second)) {
                // a == b happens when both references resolve to one item, as item:3 and the UID
                // of item 3's card do.
                if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second)
                    continue;
                pairs.push_back({makeEntryId(file.storeId(), ObjectTag::Item, a),
                                 makeEntryId(file.storeId(), ObjectTag::Item, b)});
            }
        }
    }
    return pairs;
}

void keepApart(StoreFile& file, const std::vector<ItemPair>& pairs) {
    std::vector<std::pair<qint64, qint64>> items;
    for (const ItemPair& pair : pairs)
        items.emplace_back(itemOf(file, pair.first), itemOf(file, pair.second));
    file.change([&] {
        // IF NOT EXISTS lets the first pair make the table and later calls reuse it.
        file.db().exec("CREATE TABLE IF NOT EXISTS kept_apart("
                       "first TEXT NOT NULL, second TEXT NOT NULL, "
                       "PRIMARY KEY(first, second)) WITHOUT ROWID");
        const bool hasCards = hasTable(file, "carddav_cards");
        for (const auto& [a, b] : items) {
            // Both items must exist now, even when a == b and the pair is then skipped; itemOf
            // checked only the ID's form and store.
            for (const qint64 id : {a, b}) {
                auto s = file.db().cached("SELECT 1 FROM items WHERE id=?1");
                s.bind(1, id);
                if (!s.step())
                    throw Error(QStringLiteral("the item %1 does not exist in the store file "
                                               "\"%2\"")
                                    .arg(makeEntryId(file.storeId(), ObjectTag::Item, id),
                                         file.path()));
            }
            if (a == b)
                continue;
            QString first = referenceOf(file, a, hasCards);
            QString second = referenceOf(file, b, hasCards);
            // Sorting makes (a, b) and (b, a) one key, and INSERT OR IGNORE turns a repeat into a
            // no-op; "item:12" sorts before "uid:abc".
            if (second < first)
                std::swap(first, second);
            file.db()
                .cached("INSERT OR IGNORE INTO kept_apart(first, second) VALUES(?1, ?2)")
                .bind(1, first)
                .bind(2, second)
                .exec();
        }
    });
}

int forgetKeptApart(StoreFile& file, const QStringList& entryIds) {
    std::vector<qint64> items;
    for (const QString& id : entryIds)
        items.push_back(itemOf(file, id));
    // Checked after the IDs, so a malformed ID throws even when the store has no pairs; without
    // the table no change is opened.
    if (!hasTable(file, "kept_apart"))
        return 0;
    int forgotten = 0;
    file.change([&] {
        const bool hasCards = hasTable(file, "carddav_cards");
        for (const qint64 item : items) {
            // Rows may name the item either way, so both forms are deleted; deleting by UID also
            // drops pairs of other items whose cards share it.
            QStringList references{kItemPrefix + QString::number(item)};
            const QString reference = referenceOf(file, item, hasCards);
            if (!references.contains(reference))
                references << reference;
            for (const QString& r : references) {
                file.db()
                    .cached("DELETE FROM kept_apart WHERE first=?1 OR second=?1")
                    .bind(1, r)
                    .exec();
                // changes() counts the rows the last DELETE removed; a row already gone under an
                // earlier reference or a repeated ID is not counted again.
                forgotten += file.db().changes();
            }
        }
    });
    return forgotten;
}

} // namespace corre
