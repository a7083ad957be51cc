/*
 * A fake CardDAV server whose answers come from answer(), called by ScriptedServer for each
 * request. Books and cards sit in maps keyed by the decoded request path and guarded by one mutex,
 * since the test thread fills them while requests are answered. PROPFIND lists the home's books or
 * a book's cards with their ETags, and REPORT returns the vCard text of each href named in its
 * body. GET, PUT and DELETE work on single cards with If-Match checks, and each accepted PUT gets
 * a new numbered ETag.
 */
#pragma once
// A CardDAV server made of scripted answers (on ScriptedServer): address books below
// "/home/", each with its cards, enough of WebDAV for the store to find, list, fetch,
// change and delete cards, and a server's faults that no real server shows on demand
// (an ETag of its choosing, a card in another character set).

#include "ScriptedServer.h"

#include <QMap>
#include <QRegularExpression>
#include <QUrl>
#include <mutex>

namespace scripted {

class FakeCardDav {
public:
    struct Card {
        // Written into the XML as it is and also sent as the GET ETag header.
        QByteArray etag;        // as the XML answers write it (may hold character references)
        QByteArray text;        // the vCard in the XML answers (UTF-8)
        QByteArray served;      // what GET sends; empty: `text`
        QByteArray servedType = "text/vcard; charset=utf-8";
    };

    // server_ is declared last, so the maps and the mutex exist before it can call answer().
    FakeCardDav() : server_([this](const Request& r) { return answer(r); }) {}

    QString homeUrl() const { return server_.url(QStringLiteral("/home/")); }
    QString bookUrl(const QString& book) const { return server_.url("/home/" + book + "/"); }
    ScriptedServer& server() { return server_; }

    void addBook(const QString& book, const QString& displayName) {
        std::lock_guard lock(mutex_);
        books_.insert("/home/" + book + "/", displayName);
    }
    void setCard(const QString& book, const QString& name, Card card) {
        std::lock_guard lock(mutex_);
        cards_.insert("/home/" + book + "/" + name, std::move(card));
    }
    // The bodies of the PUT requests taken, in order.
    QList<QByteArray> taken() const {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    // toHtmlEscaped escapes <, >, & and the double quote, enough for XML text.
    static QByteArray escaped(const QByteArray& text) {
        return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
    }
    // Everything but "/" is percent-encoded; answer() decodes request targets the same way.
    static QByteArray response(const QString& href, const QByteArray& props) {
        return "<D:response><D:href>" + QUrl::toPercentEncoding(href, "/") +
               "</D:href><D:propstat><D:prop>" + props +
               "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    }
    static Reply multistatus(const QByteArray& responses) {
        return Reply::multistatus("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                  "<D:multistatus xmlns:D=\"DAV:\" "
                                  "xmlns:C=\"urn:ietf:params:xml:ns:carddav\">" +
                                  responses + "</D:multistatus>");
    }
    QByteArray bookResponse(const QString& path) const {
        return response(path, "<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>"
                              "<D:displayname>" +
                                  escaped(books_.value(path).toUtf8()) + "</D:displayname>");
    }
    QByteArray cardResponse(const QString& path, bool withText) const {
        const Card& c = cards_[path];
        QByteArray props = "<D:resourcetype/><D:getetag>" + c.etag + "</D:getetag>";
        if (withText)
            props += "<C:address-data>" + escaped(c.text) + "</C:address-data>";
        return response(path, props);
    }

    Reply answer(const Request& r) {
        std::lock_guard lock(mutex_);
        const QString path = QUrl::fromPercentEncoding(r.target);
        // Without "Depth: 1" a PROPFIND describes only the collection itself.
        const bool depth1 = r.header("Depth") == "1";
        if (r.method == "PROPFIND" && path == QLatin1String("/home/")) {
            QByteArray out = response(path, "<D:resourcetype><D:collection/></D:resourcetype>");
            if (depth1)
                for (auto it = books_.cbegin(); it != books_.cend(); ++it)
                    out += bookResponse(it.key());
            return multistatus(out);
        }
        if (r.method == "PROPFIND" && books_.contains(path)) {
            QByteArray out = bookResponse(path);
            if (depth1)
                for (auto it = cards_.cbegin(); it != cards_.cend(); ++it)
                    if (it.key().startsWith(path))
                        out += cardResponse(it.key(), false);
            return multistatus(out);
        }
        if (r.method == "REPORT" && books_.contains(path)) {
            // Any REPORT is answered from the hrefs in its body; hrefs naming no stored card are
            // left out.
            static const QRegularExpression href(QStringLiteral("<D:href>([^<]*)</D:href>"));
            QByteArray out;
            for (auto m = href.globalMatch(QString::fromUtf8(r.body)); m.hasNext();) {
                const QString card = QUrl::fromPercentEncoding(m.next().captured(1).toUtf8());
                if (cards_.contains(card))
                    out += cardResponse(card, true);
            }
            return multistatus(out);
        }
        const auto card = cards_.find(path);
        if (r.method == "GET") {
            if (card == cards_.end())
                return Reply::of(404);
            Reply reply = Reply::of(200, card->served.isEmpty() ? card->text : card->served,
                                    card->servedType);
            reply.headers.emplace_back("ETag", card->etag);
            return reply;
        }
        if (r.method == "PUT") {
            const QByteArray ifMatch = r.header("If-Match");
            const bool isNew = card == cards_.end();
            // A new card must come without If-Match and an existing one with its exact ETag;
            // anything else gets 412.
            if (isNew ? !ifMatch.isEmpty() : ifMatch != card->etag)
                return Reply::of(412);
            taken_.append(r.body);
            Card next;
            // version_ starts at 100, so the first accepted PUT gets "101" in quotes. The
            // replacement Card drops any served text or type of the old one.
            next.etag = "\"" + QByteArray::number(++version_) + "\"";
            next.text = r.body;
            cards_.insert(path, next);
            Reply reply = Reply::of(isNew ? 201 : 204);
            reply.headers.emplace_back("ETag", next.etag);
            return reply;
        }
        if (r.method == "DELETE") {
            if (card == cards_.end())
                return Reply::of(404);
            // A missing If-Match header reads as empty and does not match a stored ETag, so it
            // gets 412.
            if (r.header("If-Match") != card->etag)
                return Reply::of(412);
            cards_.erase(card);
            return Reply::of(204);
        }
        return Reply::of(405);
    }

    // Mutable so that the const taken() can lock it.
    mutable std::mutex mutex_;
    QMap<QString, QString> books_; // path -> display name
    QMap<QString, Card> cards_;    // path -> card
    QList<QByteArray> taken_;
    int version_ = 100;
    ScriptedServer server_; // last: stopped before the books go
};

} // namespace scripted
