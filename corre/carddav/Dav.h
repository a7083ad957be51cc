#pragma once
// CardDAV (RFC 6352) over WebDAV: finding a user's address books (RFC 6764),
// listing their cards with ETags, fetching cards in batches, asking for the
// changes since a sync token (RFC 6578), and writing and deleting single cards
// guarded by their ETags.

#include "corre/carddav/Http.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace corre::carddav {

struct AddressBook {
    QUrl url;
    QString displayName; // the book's name on the server, or the last part of its path
    bool syncCollection = false; // offers the sync-collection report
    // The book's own version (CS:getctag, else its DAV:sync-token), which changes with
    // every change of its cards: when the server names one
    // and it is the one of the last load, nothing in the book changed. Empty: unknown.
    QString version;
};

struct CardState {
    QString href; // the card's path on the server, decoded
    QByteArray etag;
};

struct Card {
    QString href;
    QByteArray etag;
    QByteArray text; // the vCard as the server sent it, as UTF-8
};

struct Changes {
    std::vector<CardState> changed; // added or changed since the token
    QStringList removed;            // hrefs gone since the token
    QString token;                  // the token to ask with next time
};

// The result of a write: the new ETag, or the reason it was refused.
struct WriteResult {
    int status = 0;
    QByteArray etag; // may be empty when the server sends none
    bool ok() const { return status >= 200 && status < 300; }
};

// A card's path as a key: the URL's path with percent-encoding undone.
QString hrefKey(const QUrl& base, const QString& href);

// Whether an ETag is a valid entity tag (RFC 9110): optionally "W/", then a quoted
// text of visible characters without double quotes.
bool isEntityTag(const QByteArray& tag);

// The name of a book as a folder of the store, whatever the server calls it: folder
// paths join names with "/" (and "\" in the messaging interface), so both become
// "-", line breaks and other control characters spaces; an empty name is the last
// part of the book's path, else "Address Book".
QString folderName(const AddressBook& book);

class DavClient {
public:
    explicit DavClient(HttpAccount account);

    // The address books that `url` leads to: the book itself when it is one, else
    // the books of the user that the server, principal or home set names.
    std::vector<AddressBook> discover(const QUrl& url);
    // Every card of the book with its ETag (PROPFIND, depth 1).
    std::vector<CardState> listCards(const AddressBook& book);
    // The cards by href, fetched in batches (addressbook-multiget). Cards that the
    // server no longer has are left out.
    std::vector<Card> fetchCards(const AddressBook& book, const QStringList& hrefs);
    // The changes since `token` (empty: every card). Nothing when the server does not
    // take the token any more (then compare ETags).
    std::optional<Changes> changesSince(const AddressBook& book, const QString& token);
    // One card; nothing when it is gone (404, 410).
    std::optional<Card> getCard(const QUrl& book, const QString& href);
    // PUT: `ifMatch` an ETag to replace exactly that version, or empty to create a
    // card that must not exist yet (If-None-Match: *).
    WriteResult putCard(const QUrl& book, const QString& href, const QByteArray& text,
                        const QByteArray& ifMatch);
    // DELETE with If-Match.
    WriteResult deleteCard(const QUrl& book, const QString& href, const QByteArray& ifMatch);

    HttpClient& http() { return http_; }
    // The URL of a card's href below the server.
    QUrl cardUrl(const QUrl& book, const QString& href) const;

private:
    HttpResponse dav(const QByteArray& method, const QUrl& url, const QByteArray& depth,
                     const QByteArray& body, bool followRedirects = false);
    std::vector<AddressBook> booksBelow(const QUrl& home);

    HttpClient http_;
};

// The multiget batch size: cards fetched per request.
inline constexpr int kMultigetBatch = 250;

} // namespace corre::carddav
