/*
 * Runs a CardDAV session through one HttpClient: PROPFIND and REPORT bodies are built as XML text,
 * sent through dav(), and their multistatus answers are read one response at a time by
 * readMultistatus callbacks that fill AddressBook, CardState, Card or Changes values. discover
 * walks from the given address to the books: the well-known place, then the place itself, the
 * user's principal and the address-book home set. Single cards are read, written and deleted with
 * plain requests guarded by ETags. Any answer that the caller cannot go on with is thrown as
 * outlook::Error with the host shown without user name or password, and a card read alone is
 * converted to UTF-8 before it is returned.
 */
#include "corre/carddav/Dav.h"

#include "ContactRecord.h"
#include "corre/carddav/DavXml.h"
#include "outlook/Outlook.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

namespace corre::carddav {

namespace {

// The same DAV: namespace that DavXml.h defines, so lookups here match the keys that
// readMultistatus stores.
const QString& kDav = kDavNs;
const QString kCard = QStringLiteral("urn:ietf:params:xml:ns:carddav");
// The namespace of getctag, the book version that bookFrom prefers to the sync token.
const QString kCalendarServer = QStringLiteral("http://calendarserver.org/ns/");

// Used for every text put into a request body (card paths, the sync token), so '<', '>', '&' and
// '"' in them cannot end an element early.
QString xmlEscape(const QString& text) {
    return text.toHtmlEscaped();
}

// User name and password are removed, so error messages never carry them.
QString hostText(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

[[noreturn]] void failed(const char* what, const QUrl& url, int status) {
    throw outlook::Error(QStringLiteral("%1 %2 failed: the server answered %3")
                             .arg(QLatin1String(what), hostText(url), statusText(status)));
}

// Only white space is trimmed; the quotes stay, so an ETag kept from a listing passes isEntityTag
// when it is later sent back in If-Match.
QByteArray unquotedEtag(const QString& etag) {
    return etag.trimmed().toUtf8();
}

// The value of an If-Match header for a card's ETag. The ETag is the server's text:
// only a valid entity tag is sent, since anything else (a line break above all)
// would put text of the server's choosing into the request.
QByteArray ifMatchFor(const QUrl& card, const QByteArray& etag) {
    // The store's mark for an ETag that the server did not name: no card has it, so the
    // server refuses the change (412) and the card is read again.
    if (etag == "?" || isEntityTag(etag))
        return etag;
    throw outlook::Error(QStringLiteral("the card %1 is not changed: the ETag that the server "
                                        "gave it is not a valid entity tag (a quoted text of "
                                        "visible characters)")
                             .arg(hostText(card)));
}

// The CHARSET parameter of a content line ("N;CHARSET=ISO-8859-1:..."): its value
// and where the value stands; nothing when the line has none.
struct CharsetParam {
    // `from` and `size` index the line's bytes; -1 means the line names no CHARSET.
    qsizetype from = -1;
    qsizetype size = 0;
    QString name;
};
CharsetParam charsetParamOf(const QByteArray& line) {
    static const QRegularExpression param(QStringLiteral(";\\s*CHARSET\\s*=\\s*\"?([^\";:]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The parameters end at the first ':' outside double quotes.
    bool quoted = false;
    // With `N;X-A="a:b";CHARSET=ISO-8859-1:Doe` the ':' inside the quotes is passed over, and the
    // scan stops at the ':' before "Doe".
    qsizetype colon = 0;
    for (; colon < line.size(); ++colon) {
        if (line[colon] == '"')
            quoted = !quoted;
        else if (line[colon] == ':' && !quoted)
            break;
    }
    // Latin-1 maps each byte to one character, so the match's positions are byte positions usable
    // with QByteArray::replace.
    const QRegularExpressionMatch m = param.match(QString::fromLatin1(line.left(colon)));
    if (!m.hasMatch())
        return {};
    // The name is trimmed, but the range covers the whole capture, trailing blanks included, so
    // replacing it drops them too.
    return {m.capturedStart(1), m.capturedLength(1), m.captured(1).trimmed()};
}

// Bytes below 0x80 only; such lines and cards are copied without any decoding.
bool isAscii(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A card read alone as UTF-8 text, decoded as the vCard reader decodes a file: a line
// by its own CHARSET parameter (which then names UTF-8), else by the character set
// that the answer's Content-Type names, else as UTF-8 when it is valid UTF-8 and as
// Windows-1252 when not; byte-order marks honoured.
QByteArray cardAsUtf8(const QByteArray& body, const QByteArray& contentType) {
    // The value ends at a quote, ';' or white space, as in "text/vcard; charset=\"ISO-8859-1\"".
    static const QRegularExpression charsetParam(
        QStringLiteral(";\\s*charset\\s*=\\s*\"?([^\";\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // No match gives an empty name, which is treated as no character set.
    QString fileCharset = charsetParam.match(QString::fromLatin1(contentType)).captured(1);
    QByteArray data = body;
    // The UTF-8 byte-order mark (3 bytes) is dropped and the rest is read as it stands.
    if (data.startsWith("\xEF\xBB\xBF")) {
        data = data.mid(3);
    } else if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        data = twsp::contacts::fileTextAsUtf8(data); // UTF-16: no line is read alone
        // The text is UTF-8 now, so the answer's character set no longer applies to it.
        fileCharset.clear();
    }
    // A card of ASCII bytes only is returned as it is, without the line-by-line pass.
    if (isAscii(data))
        return data;
    // A Content-Type naming UTF-8 is taken as the reader takes a file without one.
    if (fileCharset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ||
        fileCharset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0)
        fileCharset.clear();
    // Decoding no bytes only asks whether the name is known; an unknown name is dropped, so lines
    // then decode as if the answer named no character set.
    bool known = true;
    if (!fileCharset.isEmpty())
        twsp::contacts::decodeBytes({}, fileCharset, &known);
    if (!known)
        fileCharset.clear();
    QByteArray out;
    // An eighth more room, for bytes that grow when re-encoded (one Latin-1 byte such as 0xFC
    // becomes two in UTF-8).
    out.reserve(data.size() + data.size() / 8);
    // A folded line has no parameters of its own, so it keeps the charset of the content line
    // before it.
    QString lineCharset; // of the content line that a folded line continues
    for (qsizetype at = 0; at < data.size();) {
        qsizetype end = data.indexOf('\n', at);
        // `end` takes in the '\n', so each line keeps its line ending; a last line without one
        // runs to the end of the data.
        end = end < 0 ? data.size() : end + 1;
        QByteArray line = data.mid(at, end - at);
        at = end;
        const bool continued = line.startsWith(' ') || line.startsWith('\t');
        if (!continued) {
            const CharsetParam own = charsetParamOf(line);
            // Reset at each new content line: empty when the line names no CHARSET.
            lineCharset = own.name;
            // For "N;CHARSET=ISO-8859-1:M\xFC" the parameter becomes "CHARSET=UTF-8", which
            // matches the bytes written below; ASCII lines keep their parameter as it was.
            if (!own.name.isEmpty()) {
                twsp::contacts::decodeBytes({}, own.name, &known);
                if (!known)
                    lineCharset.clear(); // the reader reports the line; it is kept as it is
                else if (!isAscii(line))
                    line.replace(own.from, own.size, "UTF-8");
            }
        }
        // ASCII lines are copied unchanged, whatever character set they name.
        if (isAscii(line)) {
            out += line;
            continue;
        }
        // The line's own CHARSET wins over the answer's; both empty leaves the choice to
        // decodeBytes.
        const QString charset = !lineCharset.isEmpty() ? lineCharset : fileCharset;
        out += twsp::contacts::decodeBytes(line, charset).toUtf8();
    }
    return out;
}

} // namespace

// `W/"a1"`: from 2, size 6 is at least 4, quotes at 2 and at the end, and 'a' and '1' are visible,
// so true; `""` is true (an empty tag) and a lone `"` is false.
bool isEntityTag(const QByteArray& tag) {
    // entity-tag = [ "W/" ] DQUOTE *etagc DQUOTE; etagc: visible characters but DQUOTE
    const qsizetype from = tag.startsWith("W/") ? 2 : 0;
    if (tag.size() < from + 2 || tag[from] != '"' || !tag.endsWith('"'))
        return false;
    for (qsizetype i = from + 1; i < tag.size() - 1; ++i) {
        const auto c = static_cast<unsigned char>(tag[i]);
        if (c < 0x21 || c > 0x7E || c == '"')
            return false;
    }
    return true;
}

QString hrefKey(const QUrl& base, const QString& href) {
    return base.resolved(QUrl::fromEncoded(href.trimmed().toUtf8())).path(QUrl::FullyDecoded);
}

DavClient::DavClient(HttpAccount account) : http_(std::move(account)) {}

// Scheme, host, port and user info come from the book; the path is the decoded href (as hrefKey
// makes it) and is encoded again by QUrl, and query and fragment are dropped.
QUrl DavClient::cardUrl(const QUrl& book, const QString& href) const {
    QUrl url = book;
    url.setPath(href, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Only the discovery requests pass followRedirects; a 401 always throws here, and any other status
// is left to the caller.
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
// One body serves every discovery request, so the place, the principal and the home set each
// answer with all that bookFrom and discover read.
const QByteArray kBookProps =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\" "
    "xmlns:CS=\"http://calendarserver.org/ns/\"><D:prop>"
    "<D:resourcetype/><D:displayname/><D:current-user-principal/>"
    "<C:addressbook-home-set/><D:supported-report-set/><CS:getctag/><D:sync-token/>"
    "</D:prop></D:propfind>";

bool hasResourceType(const DavResponse& r, const QString& ns, const char* name) {
    const XmlNode* t = r.prop(kDav, "resourcetype");
    return t && t->child(ns, name);
}

// Each child of the set is looked into for a DAV:report holding DAV:sync-collection.
bool offersSyncCollection(const DavResponse& r) {
    const XmlNode* set = r.prop(kDav, "supported-report-set");
    if (!set)
        return false;
    for (const auto& supported : set->children)
        if (const XmlNode* report = supported->child(kDav, "report"))
            if (report->child(kDav, "sync-collection"))
                return true;
    return false;
}

// "/books/work/" gives "work"; a path without segments is returned as it is.
QString lastSegment(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

AddressBook bookFrom(const QUrl& base, const DavResponse& r) {
    AddressBook book;
    // The href is resolved against the answer's URL, which is where any redirect led.
    book.url = base.resolved(QUrl::fromEncoded(r.href.toUtf8()));
    book.url.setQuery(QString());
    book.url.setFragment(QString());
    const XmlNode* name = r.prop(kDav, "displayname");
    book.displayName = name ? name->text.trimmed() : QString();
    if (book.displayName.isEmpty())
        book.displayName = lastSegment(book.url.path(QUrl::FullyDecoded));
    book.syncCollection = offersSyncCollection(r);
    const XmlNode* ctag = r.prop(kCalendarServer, "getctag");
    const XmlNode* token = r.prop(kDav, "sync-token");
    // The prefix keeps a ctag and a sync token of the same text from comparing equal; the ctag is
    // taken first.
    if (ctag && !ctag->text.trimmed().isEmpty())
        book.version = QStringLiteral("ctag ") + ctag->text.trimmed();
    else if (token && !token->text.trimmed().isEmpty())
        book.version = QStringLiteral("sync-token ") + token->text.trimmed();
    return book;
}

QString hrefIn(const DavResponse& r, const QString& ns, const char* name) {
    const XmlNode* p = r.prop(ns, name);
    return p ? p->childText(kDav, "href") : QString();
}
} // namespace

QString folderName(const AddressBook& book) {
    const auto clean = [](QString name) {
        for (QChar& c : name) {
            if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
                c = QLatin1Char('-');
            else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                     c.category() == QChar::Separator_Paragraph)
                c = QLatin1Char(' ');
        }
        // "Work/Home\n" gives "Work-Home": '/' becomes '-', the line feed a space, and
        // simplified() trims and joins runs of blanks.
        return name.simplified();
    };
    QString name = clean(book.displayName);
    if (name.isEmpty())
        name = clean(lastSegment(book.url.path(QUrl::FullyDecoded)));
    return name.isEmpty() ? QStringLiteral("Address Book") : name;
}

// Depth 1 lists the members of the home; only members whose resourcetype names a CardDAV address
// book are kept.
std::vector<AddressBook> DavClient::booksBelow(const QUrl& home) {
    const HttpResponse response = dav("PROPFIND", home, "1", kBookProps, true);
    if (response.status != 207)
        failed("listing the address books at", home, response.status);
    std::vector<AddressBook> books;
    readMultistatus(response.body, response.url, [&](const DavResponse& r) {
        if (hasResourceType(r, kCard, "addressbook"))
            books.push_back(bookFrom(response.url, r));
    });
    return books;
}

std::vector<AddressBook> DavClient::discover(const QUrl& start) {
    QUrl url = start;
    // A URL with no path is asked at the server's root.
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    std::optional<HttpResponse> first;
    // Only a bare server address tries the well-known place; any answer other than 207 there falls
    // through to asking the address itself.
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
    // Where the redirects led; hrefs in the answer are resolved against it, not against `start`.
    const QUrl at = first->url;
    // What the first response (the place asked about) says.
    bool answered = false;
    std::optional<AddressBook> itself;
    QString home;
    QString principal;
    readMultistatus(first->body, at, [&](const DavResponse& self) {
        // At depth 0 the first response is the place asked about; any further ones are ignored.
        if (answered)
            return;
        answered = true;
        if (hasResourceType(self, kCard, "addressbook"))
            itself = bookFrom(at, self);
        home = hrefIn(self, kCard, "addressbook-home-set");
        principal = hrefIn(self, kDav, "current-user-principal");
    });
    if (!answered)
        throw outlook::Error(
            QStringLiteral("%1 is no CardDAV server: it gives no properties").arg(hostText(at)));
    // An address that is itself a book gives that book alone.
    if (itself)
        return {*itself};
    // Without a home set on the place, the principal's home set is asked for; without a principal,
    // the books are looked for below the place itself.
    if (home.isEmpty()) {
        if (!principal.isEmpty()) {
            const QUrl principalUrl = at.resolved(QUrl::fromEncoded(principal.toUtf8()));
            const HttpResponse p = dav("PROPFIND", principalUrl, "0", kBookProps, true);
            if (p.status != 207)
                failed("reading the user's principal", principalUrl, p.status);
            // This `first` hides the response above; it marks the principal's own response, the
            // first one.
            bool first = true;
            readMultistatus(p.body, p.url, [&](const DavResponse& r) {
                if (first)
                    home = hrefIn(r, kCard, "addressbook-home-set");
                first = false;
            });
            // A principal naming no home set is listed as if it were the home.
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
    // No redirect is followed here, unlike discovery.
    const HttpResponse response = dav("PROPFIND", book.url, "1", body);
    if (response.status != 207)
        failed("listing the cards of", book.url, response.status);
    const QString self = book.url.path(QUrl::FullyDecoded);
    std::vector<CardState> cards;
    readMultistatus(response.body, response.url, [&](const DavResponse& r) {
        const QString key = hrefKey(book.url, r.href);
        // Depth 1 also answers for the book itself, and sub-collections are no cards; both are
        // skipped, as are responses without a found getetag.
        if (key == self || hasResourceType(r, kDav, "collection"))
            return;
        if (const XmlNode* etag = r.prop(kDav, "getetag"))
            cards.push_back({key, unquotedEtag(etag->text)});
    });
    return cards;
}

std::vector<Card> DavClient::fetchCards(const AddressBook& book, const QStringList& hrefs) {
    std::vector<Card> cards;
    cards.reserve(size_t(hrefs.size()));
    // 600 hrefs make three REPORTs: 0 to 249, 250 to 499 and 500 to 599.
    for (qsizetype from = 0; from < hrefs.size(); from += kMultigetBatch) {
        QString body = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<C:addressbook-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
            "<D:prop><D:getetag/><C:address-data/></D:prop>");
        // Each href is sent as an encoded path without scheme or host, then XML-escaped.
        for (qsizetype i = from; i < std::min(hrefs.size(), from + kMultigetBatch); ++i)
            body += QStringLiteral("<D:href>%1</D:href>")
                        .arg(xmlEscape(QString::fromUtf8(cardUrl(book.url, hrefs[i]).toEncoded(
                            QUrl::RemoveScheme | QUrl::RemoveAuthority))));
        body += QStringLiteral("</C:addressbook-multiget>");
        const HttpResponse response = dav("REPORT", book.url, "1", body.toUtf8());
        if (response.status != 207)
            failed("fetching the cards of", book.url, response.status);
        readMultistatus(response.body, response.url, [&](const DavResponse& r) {
            const XmlNode* data = r.prop(kCard, "address-data");
            const XmlNode* etag = r.prop(kDav, "getetag");
            if (!data || !etag)
                return; // gone meanwhile (404)
            // Keyed by hrefKey, so the hrefs match those of listCards and changesSince; the order
            // is the server's, not that of `hrefs`.
            cards.push_back(
                {hrefKey(book.url, r.href), unquotedEtag(etag->text), data->text.toUtf8()});
        });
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
    // An empty token asks for every card; depth 0 is sent, as the sync-collection report requires.
    const HttpResponse response = dav("REPORT", book.url, "0", body.toUtf8());
    if (response.status == 403 || response.status == 409 || response.status == 412 ||
        response.status == 400 || response.status == 501)
        return std::nullopt; // the token is no longer valid, or the report is not offered
    if (response.status != 207)
        failed("asking for the changes of", book.url, response.status);
    Changes changes;
    const QString self = book.url.path(QUrl::FullyDecoded);
    readMultistatus(
        response.body, response.url,
        [&](const DavResponse& r) {
            const QString key = hrefKey(book.url, r.href);
            if (key == self)
                return;
            // A response whose own status is 404 or 410 is a card removed since the token.
            if (r.status == 404 || r.status == 410) {
                changes.removed << key;
                return;
            }
            // Other members are added or changed cards; those without a found getetag are left
            // out.
            if (const XmlNode* etag = r.prop(kDav, "getetag"))
                changes.changed.push_back({key, unquotedEtag(etag->text)});
        },
        &changes.token);
    // An answer that names no new token is treated like a refused token.
    if (changes.token.isEmpty())
        return std::nullopt;
    return changes;
}

std::optional<Card> DavClient::getCard(const QUrl& book, const QString& href) {
    HttpRequest request;
    request.url = cardUrl(book, href);
    request.headers = {{"Accept", "text/vcard"}};
    // Sent without dav(), so the log-on refusal is checked here as well.
    const HttpResponse response = http_.send(request);
    if (response.status == 404 || response.status == 410)
        return std::nullopt;
    if (response.status == 401)
        throw outlook::Error(QStringLiteral("%1 refused the log-on: the user name or password is "
                                            "wrong (401 Unauthorized)")
                                 .arg(hostText(request.url)));
    if (!response.ok())
        failed("reading the card", request.url, response.status);
    // The ETag comes from the response headers, and the body is converted by the Content-Type's
    // character set.
    return Card{href, response.etag, cardAsUtf8(response.body, response.contentType)};
}

WriteResult DavClient::putCard(const QUrl& book, const QString& href, const QByteArray& text,
                               const QByteArray& ifMatch) {
    HttpRequest request;
    request.method = "PUT";
    request.url = cardUrl(book, href);
    request.headers = {{"Content-Type", "text/vcard; charset=utf-8"}};
    // With no ETag the PUT may only create: a card already at the href makes the server refuse it.
    if (ifMatch.isEmpty())
        request.headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    else
        request.headers.append(
            std::pair<QByteArray, QByteArray>("If-Match", ifMatchFor(request.url, ifMatch)));
    request.body = text;
    const HttpResponse response = http_.send(request);
    // The status is returned without a check; the caller reads ok() and the refusal status (412
    // and the like).
    return {response.status, response.etag};
}

WriteResult DavClient::deleteCard(const QUrl& book, const QString& href,
                                  const QByteArray& ifMatch) {
    HttpRequest request;
    request.method = "DELETE";
    request.url = cardUrl(book, href);
    // Always guarded: an empty ETag is no entity tag, so ifMatchFor throws and nothing is sent.
    request.headers = {{"If-Match", ifMatchFor(request.url, ifMatch)}};
    const HttpResponse response = http_.send(request);
    return {response.status, {}};
}

} // namespace corre::carddav
