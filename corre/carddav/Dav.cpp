#include "corre/carddav/Dav.h"

#include "outlook/Outlook.h"

#include <QHash>
#include <QXmlStreamReader>
#include <memory>

namespace corre::carddav {

namespace {

const QString kDav = QStringLiteral("DAV:");
const QString kCard = QStringLiteral("urn:ietf:params:xml:ns:carddav");
const QString kCalendarServer = QStringLiteral("http://calendarserver.org/ns/");

// An element of an answer, read whole: the answers are small except for a
// multiget's cards, which are needed whole anyway.
struct Node {
    QString ns;
    QString name;
    QString text;
    std::vector<std::unique_ptr<Node>> children;

    bool is(const QString& wantNs, const char* wantName) const {
        return ns == wantNs && name == QLatin1String(wantName);
    }
    const Node* child(const QString& wantNs, const char* wantName) const {
        for (const auto& c : children)
            if (c->is(wantNs, wantName))
                return c.get();
        return nullptr;
    }
    QString childText(const QString& wantNs, const char* wantName) const {
        const Node* c = child(wantNs, wantName);
        return c ? c->text.trimmed() : QString();
    }
};

std::unique_ptr<Node> parseXml(const QByteArray& body, const QUrl& from) {
    QXmlStreamReader reader(body);
    std::unique_ptr<Node> root;
    std::vector<Node*> stack;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto node = std::make_unique<Node>();
            node->ns = reader.namespaceUri().toString();
            node->name = reader.name().toString();
            Node* raw = node.get();
            if (stack.empty()) {
                if (root)
                    break;
                root = std::move(node);
            } else {
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!stack.empty())
                stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.empty())
                stack.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !root)
        throw outlook::Error(QStringLiteral("the answer of %1 is not readable XML: %2")
                                 .arg(from.toDisplayString(QUrl::RemoveUserInfo),
                                      reader.errorString()));
    return root;
}

int statusOf(const QString& statusLine) {
    // "HTTP/1.1 200 OK"
    const QStringList parts = statusLine.simplified().split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// One <response> of a multistatus answer: its href, its own status when it has one,
// and the properties the server found (status 200).
struct DavResponse {
    QString href;
    int status = 0;
    QHash<QString, const Node*> props; // by "ns|name"
    const Node* prop(const QString& ns, const char* name) const {
        return props.value(ns + QLatin1Char('|') + QLatin1String(name), nullptr);
    }
};

std::vector<DavResponse> responses(const Node& multistatus) {
    std::vector<DavResponse> out;
    for (const auto& r : multistatus.children) {
        if (!r->is(kDav, "response"))
            continue;
        DavResponse d;
        d.href = r->childText(kDav, "href");
        d.status = statusOf(r->childText(kDav, "status"));
        for (const auto& ps : r->children) {
            if (!ps->is(kDav, "propstat"))
                continue;
            if (statusOf(ps->childText(kDav, "status")) != 200)
                continue;
            if (const Node* prop = ps->child(kDav, "prop"))
                for (const auto& p : prop->children)
                    d.props.insert(p->ns + QLatin1Char('|') + p->name, p.get());
        }
        out.push_back(std::move(d));
    }
    return out;
}

QString xmlEscape(const QString& text) {
    return text.toHtmlEscaped();
}

QString hostText(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

[[noreturn]] void failed(const char* what, const QUrl& url, int status) {
    throw outlook::Error(QStringLiteral("%1 %2 failed: the server answered %3")
                             .arg(QLatin1String(what), hostText(url), statusText(status)));
}

QByteArray unquotedEtag(const QString& etag) {
    return etag.trimmed().toUtf8();
}

} // namespace

QString hrefKey(const QUrl& base, const QString& href) {
    return base.resolved(QUrl::fromEncoded(href.trimmed().toUtf8())).path(QUrl::FullyDecoded);
}

DavClient::DavClient(HttpAccount account) : http_(std::move(account)) {}

QUrl DavClient::cardUrl(const QUrl& book, const QString& href) const {
    QUrl url = book;
    url.setPath(href, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

HttpResponse DavClient::dav(const QByteArray& method, const QUrl& url, const QByteArray& depth,
                            const QByteArray& body, bool followRedirects) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"Content-Type", "application/xml; charset=utf-8"}, {"Depth", depth}};
    request.body = body;
    request.followRedirects = followRedirects;
    HttpResponse response = http_.send(request);
    if (response.status == 401)
        throw outlook::Error(QStringLiteral("%1 refused the log-on: the user name or password is "
                                            "wrong (401 Unauthorized)")
                                 .arg(hostText(response.url)));
    return response;
}

namespace {
const QByteArray kBookProps =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\" "
    "xmlns:CS=\"http://calendarserver.org/ns/\"><D:prop>"
    "<D:resourcetype/><D:displayname/><D:current-user-principal/>"
    "<C:addressbook-home-set/><D:supported-report-set/><CS:getctag/><D:sync-token/>"
    "</D:prop></D:propfind>";

bool hasResourceType(const DavResponse& r, const QString& ns, const char* name) {
    const Node* t = r.prop(kDav, "resourcetype");
    return t && t->child(ns, name);
}

bool offersSyncCollection(const DavResponse& r) {
    const Node* set = r.prop(kDav, "supported-report-set");
    if (!set)
        return false;
    for (const auto& supported : set->children)
        if (const Node* report = supported->child(kDav, "report"))
            if (report->child(kDav, "sync-collection"))
                return true;
    return false;
}

QString lastSegment(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

AddressBook bookFrom(const QUrl& base, const DavResponse& r) {
    AddressBook book;
    book.url = base.resolved(QUrl::fromEncoded(r.href.toUtf8()));
    book.url.setQuery(QString());
    book.url.setFragment(QString());
    const Node* name = r.prop(kDav, "displayname");
    book.displayName = name ? name->text.trimmed() : QString();
    if (book.displayName.isEmpty())
        book.displayName = lastSegment(book.url.path(QUrl::FullyDecoded));
    book.syncCollection = offersSyncCollection(r);
    const Node* ctag = r.prop(kCalendarServer, "getctag");
    const Node* token = r.prop(kDav, "sync-token");
    if (ctag && !ctag->text.trimmed().isEmpty())
        book.version = QStringLiteral("ctag ") + ctag->text.trimmed();
    else if (token && !token->text.trimmed().isEmpty())
        book.version = QStringLiteral("sync-token ") + token->text.trimmed();
    return book;
}

QString hrefIn(const DavResponse& r, const QString& ns, const char* name) {
    const Node* p = r.prop(ns, name);
    return p ? p->childText(kDav, "href") : QString();
}
} // namespace

std::vector<AddressBook> DavClient::booksBelow(const QUrl& home) {
    const HttpResponse response = dav("PROPFIND", home, "1", kBookProps, true);
    if (response.status != 207)
        failed("listing the address books at", home, response.status);
    const auto root = parseXml(response.body, response.url);
    std::vector<AddressBook> books;
    for (const DavResponse& r : responses(*root))
        if (hasResourceType(r, kCard, "addressbook"))
            books.push_back(bookFrom(response.url, r));
    return books;
}

std::vector<AddressBook> DavClient::discover(const QUrl& start) {
    QUrl url = start;
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    std::optional<HttpResponse> first;
    if (url.path() == QLatin1String("/")) {
        // A server's address: the well-known place (RFC 6764) leads to its CardDAV root.
        QUrl wellKnown = url;
        wellKnown.setPath(QStringLiteral("/.well-known/carddav"));
        HttpResponse r = dav("PROPFIND", wellKnown, "0", kBookProps, true);
        if (r.status == 207)
            first = std::move(r);
    }
    if (!first)
        first = dav("PROPFIND", url, "0", kBookProps, true);
    if (first->status != 207)
        failed("finding the address books at", url, first->status);
    const QUrl at = first->url;
    const auto root = parseXml(first->body, at);
    const std::vector<DavResponse> rs = responses(*root);
    if (rs.empty())
        throw outlook::Error(
            QStringLiteral("%1 is no CardDAV server: it gives no properties").arg(hostText(at)));
    const DavResponse& self = rs.front();
    if (hasResourceType(self, kCard, "addressbook"))
        return {bookFrom(at, self)};
    QString home = hrefIn(self, kCard, "addressbook-home-set");
    if (home.isEmpty()) {
        const QString principal = hrefIn(self, kDav, "current-user-principal");
        if (!principal.isEmpty()) {
            const QUrl principalUrl = at.resolved(QUrl::fromEncoded(principal.toUtf8()));
            const HttpResponse p = dav("PROPFIND", principalUrl, "0", kBookProps, true);
            if (p.status != 207)
                failed("reading the user's principal", principalUrl, p.status);
            const auto proot = parseXml(p.body, p.url);
            const std::vector<DavResponse> prs = responses(*proot);
            if (!prs.empty())
                home = hrefIn(prs.front(), kCard, "addressbook-home-set");
            if (home.isEmpty())
                return booksBelow(p.url);
            return booksBelow(p.url.resolved(QUrl::fromEncoded(home.toUtf8())));
        }
        return booksBelow(at);
    }
    return booksBelow(at.resolved(QUrl::fromEncoded(home.toUtf8())));
}

std::vector<CardState> DavClient::listCards(const AddressBook& book) {
    static const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                   "<D:propfind xmlns:D=\"DAV:\"><D:prop>"
                                   "<D:resourcetype/><D:getetag/>"
                                   "</D:prop></D:propfind>";
    const HttpResponse response = dav("PROPFIND", book.url, "1", body);
    if (response.status != 207)
        failed("listing the cards of", book.url, response.status);
    const auto root = parseXml(response.body, response.url);
    const QString self = book.url.path(QUrl::FullyDecoded);
    std::vector<CardState> cards;
    for (const DavResponse& r : responses(*root)) {
        const QString key = hrefKey(book.url, r.href);
        if (key == self || hasResourceType(r, kDav, "collection"))
            continue;
        const Node* etag = r.prop(kDav, "getetag");
        if (!etag)
            continue;
        cards.push_back({key, unquotedEtag(etag->text)});
    }
    return cards;
}

std::vector<Card> DavClient::fetchCards(const AddressBook& book, const QStringList& hrefs) {
    std::vector<Card> cards;
    cards.reserve(size_t(hrefs.size()));
    for (qsizetype from = 0; from < hrefs.size(); from += kMultigetBatch) {
        QString body = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<C:addressbook-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
            "<D:prop><D:getetag/><C:address-data/></D:prop>");
        for (qsizetype i = from; i < std::min(hrefs.size(), from + kMultigetBatch); ++i)
            body += QStringLiteral("<D:href>%1</D:href>")
                        .arg(xmlEscape(QString::fromUtf8(cardUrl(book.url, hrefs[i]).toEncoded(
                            QUrl::RemoveScheme | QUrl::RemoveAuthority))));
        body += QStringLiteral("</C:addressbook-multiget>");
        const HttpResponse response = dav("REPORT", book.url, "1", body.toUtf8());
        if (response.status != 207)
            failed("fetching the cards of", book.url, response.status);
        const auto root = parseXml(response.body, response.url);
        for (const DavResponse& r : responses(*root)) {
            const Node* data = r.prop(kCard, "address-data");
            const Node* etag = r.prop(kDav, "getetag");
            if (!data || !etag)
                continue; // gone meanwhile (404)
            cards.push_back(
                {hrefKey(book.url, r.href), unquotedEtag(etag->text), data->text.toUtf8()});
        }
    }
    return cards;
}

std::optional<Changes> DavClient::changesSince(const AddressBook& book, const QString& token) {
    const QString body =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>%1</D:sync-token>"
                       "<D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
                       "</D:sync-collection>")
            .arg(xmlEscape(token));
    const HttpResponse response = dav("REPORT", book.url, "0", body.toUtf8());
    if (response.status == 403 || response.status == 409 || response.status == 412 ||
        response.status == 400 || response.status == 501)
        return std::nullopt; // the token is no longer valid, or the report is not offered
    if (response.status != 207)
        failed("asking for the changes of", book.url, response.status);
    const auto root = parseXml(response.body, response.url);
    Changes changes;
    changes.token = root->childText(kDav, "sync-token");
    const QString self = book.url.path(QUrl::FullyDecoded);
    for (const DavResponse& r : responses(*root)) {
        const QString key = hrefKey(book.url, r.href);
        if (key == self)
            continue;
        if (r.status == 404 || r.status == 410) {
            changes.removed << key;
            continue;
        }
        if (const Node* etag = r.prop(kDav, "getetag"))
            changes.changed.push_back({key, unquotedEtag(etag->text)});
    }
    if (changes.token.isEmpty())
        return std::nullopt;
    return changes;
}

std::optional<Card> DavClient::getCard(const QUrl& book, const QString& href) {
    HttpRequest request;
    request.url = cardUrl(book, href);
    request.headers = {{"Accept", "text/vcard"}};
    const HttpResponse response = http_.send(request);
    if (response.status == 404 || response.status == 410)
        return std::nullopt;
    if (response.status == 401)
        throw outlook::Error(QStringLiteral("%1 refused the log-on: the user name or password is "
                                            "wrong (401 Unauthorized)")
                                 .arg(hostText(request.url)));
    if (!response.ok())
        failed("reading the card", request.url, response.status);
    return Card{href, response.etag, response.body};
}

WriteResult DavClient::putCard(const QUrl& book, const QString& href, const QByteArray& text,
                               const QByteArray& ifMatch) {
    HttpRequest request;
    request.method = "PUT";
    request.url = cardUrl(book, href);
    request.headers = {{"Content-Type", "text/vcard; charset=utf-8"}};
    if (ifMatch.isEmpty())
        request.headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    else
        request.headers.append(std::pair<QByteArray, QByteArray>("If-Match", ifMatch));
    request.body = text;
    const HttpResponse response = http_.send(request);
    return {response.status, response.etag};
}

WriteResult DavClient::deleteCard(const QUrl& book, const QString& href,
                                  const QByteArray& ifMatch) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = cardUrl(book, href);
    request.headers = {{"If-Match", ifMatch}};
    const HttpResponse response = http_.send(request);
    return {response.status, {}};
}

} // namespace corre::carddav
