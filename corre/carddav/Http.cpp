#include "corre/carddav/Http.h"

#include "outlook/Outlook.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <mutex>

namespace corre::carddav {

namespace {

// libcurl's global state: set up once, given back when the program (or the
// library, when it is unloaded) ends, so that no leak checker sees it as lost.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

void curlGlobal() {
    static CurlGlobal global;
}

// Answers larger than this are refused: no address book sends one, and a server
// that does must not be able to fill the memory.
constexpr size_t kMaxResponseBytes = size_t(1) << 30;

struct Received {
    QByteArray body;
    QByteArray etag;
    QByteArray location;
    QByteArray contentType;
    bool tooLarge = false;
    void* curl = nullptr; // CURL*: the request's handle
    bool sized = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Received*>(user);
    const size_t n = size * count;
    if (size_t(r->body.size()) + n > kMaxResponseBytes) {
        r->tooLarge = true;
        return 0;
    }
    if (!r->sized) {
        // A big answer is received into one buffer of its size, rather than into ever
        // larger ones that hold it twice while it is copied.
        r->sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(static_cast<CURL*>(r->curl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                              &length) == CURLE_OK &&
            length > 0 && size_t(length) <= kMaxResponseBytes)
            r->body.reserve(qsizetype(length));
    }
    r->body.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Received*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer (after a 100 Continue or an authentication round): its own headers.
        r->etag.clear();
        r->location.clear();
        r->contentType.clear();
        r->sized = false;
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return n;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "etag")
        r->etag = value;
    else if (name == "location")
        r->location = value;
    else if (name == "content-type")
        r->contentType = value;
    return n;
}

QString urlText(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo);
}

// "5 minutes", "1.5 seconds": a time limit for messages.
QString durationText(std::chrono::milliseconds time) {
    const qint64 ms = time.count();
    if (ms >= 60000 && ms % 60000 == 0)
        return ms == 60000 ? QStringLiteral("1 minute")
                           : QStringLiteral("%1 minutes").arg(ms / 60000);
    if (ms == 1000)
        return QStringLiteral("1 second");
    return QStringLiteral("%1 seconds").arg(double(ms) / 1000.0, 0, 'g', 6);
}

} // namespace

bool isLoopbackHost(const QString& host) {
    QString h = host.toLower();
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h == QLatin1String("localhost"))
        return true;
    const QByteArray text = h.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

QString statusText(int status) {
    switch (status) {
    case 401:
        return QStringLiteral("401 Unauthorized: the user name or password is wrong");
    case 403:
        return QStringLiteral("403 Forbidden");
    case 404:
        return QStringLiteral("404 Not Found");
    case 409:
        return QStringLiteral("409 Conflict");
    case 412:
        return QStringLiteral("412 Precondition Failed");
    case 500:
        return QStringLiteral("500 Internal Server Error");
    case 507:
        return QStringLiteral("507 Insufficient Storage");
    default:
        return QString::number(status);
    }
}

HttpClient::HttpClient(HttpAccount account) : account_(std::move(account)) {
    curlGlobal();
    curl_ = curl_easy_init();
    if (!curl_)
        throw outlook::Error(QStringLiteral("cannot set up HTTP (libcurl)"));
}

HttpClient::~HttpClient() {
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
}

bool HttpClient::credentialsFor(const QUrl& url) const {
    return !account_.user.isEmpty() && url.scheme() == account_.origin.scheme() &&
           url.host().compare(account_.origin.host(), Qt::CaseInsensitive) == 0 &&
           url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
               account_.origin.port(account_.origin.scheme() == QLatin1String("https") ? 443
                                                                                        : 80);
}

HttpResponse HttpClient::send(const HttpRequest& request) {
    HttpRequest current = request;
    for (int hops = 0;; ++hops) {
        HttpResponse response = sendOnce(current);
        const bool redirect = response.status == 301 || response.status == 302 ||
                              response.status == 303 || response.status == 307 ||
                              response.status == 308;
        if (!redirect || !request.followRedirects || response.location.isEmpty())
            return response;
        if (hops >= 5)
            throw outlook::Error(
                QStringLiteral("%1 redirects too often").arg(urlText(request.url)));
        const QUrl next = current.url.resolved(QUrl::fromEncoded(response.location));
        if (current.url.scheme() == QLatin1String("https") &&
            next.scheme() != QLatin1String("https"))
            throw outlook::Error(QStringLiteral("%1 redirects from HTTPS to %2, which is not "
                                                "encrypted; the redirect is not followed")
                                     .arg(urlText(current.url), urlText(next)));
        current.url = next;
    }
}

HttpResponse HttpClient::sendOnce(const HttpRequest& request) {
    const QUrl& url = request.url;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        throw RequestNotSent(
            QStringLiteral("%1 is not an http:// or https:// address").arg(urlText(url)));
    const bool withCredentials = credentialsFor(url);
    if (withCredentials && scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
        throw RequestNotSent(
            QStringLiteral("the password is not sent to %1: plain http:// is not encrypted, and "
                           "only this computer (localhost, 127.0.0.1, ::1) may be reached "
                           "that way; use https://")
                .arg(urlText(url)));

    CURL* c = static_cast<CURL*>(curl_);
    Received received;
    received.curl = c;
    const QByteArray urlBytes = url.toEncoded(QUrl::RemoveUserInfo);
    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = account_.caFile.toLocal8Bit();
    curl_easy_setopt(c, CURLOPT_CAINFO, caFile.isEmpty() ? nullptr : caFile.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // This computer is reached directly, never through a proxy (http_proxy and the
    // like): a proxy would see a plain http:// request, password included. Other
    // hosts may go through the user's proxy; credentials reach them over https only,
    // which the proxy tunnels without reading it.
    const bool loopback = isLoopbackHost(url.host());
    curl_easy_setopt(c, CURLOPT_NOPROXY, loopback ? "*" : nullptr);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    // However slowly a server sends, a request ends within the time limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeLimit_.count()));
    // A server that stops answering for 30 s in the middle of an answer is given up.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    // Compressed answers save time over a network; on this computer compressing only
    // costs the server time.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, loopback ? nullptr : "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &received);

    const QByteArray user = account_.user.toUtf8();
    QByteArray password = account_.password.toUtf8();
    if (withCredentials) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_NONE));
        curl_easy_setopt(c, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(c, CURLOPT_PASSWORD, nullptr);
    }

    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    } else if (request.body.isEmpty() && request.method == "DELETE") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).constData());
    // No "Expect: 100-continue" round trip before a body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(c);
    ++requests_;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    password.fill('\0');

    if (received.tooLarge)
        throw outlook::Error(QStringLiteral("the answer of %1 is too large").arg(urlText(url)));
    curl_off_t took = 0; // microseconds
    curl_easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &took);
    // The same code stands for a connection that was not made in time and for a
    // server that stopped sending: the time limit is named when it was reached.
    if (code == CURLE_OPERATION_TIMEDOUT && took >= curl_off_t(timeLimit_.count()) * 1000 - 100000)
        throw outlook::Error(
            QStringLiteral("%1 did not answer within %2, the time limit for one request")
                .arg(urlText(url), durationText(timeLimit_)));
    if (code != CURLE_OK) {
        const QString message = QStringLiteral("cannot reach %1: %2")
                                    .arg(urlText(url), QString::fromUtf8(curl_easy_strerror(code)));
        // No connection, or none that the request could go over: it was not sent.
        if (code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST ||
            code == CURLE_COULDNT_CONNECT || code == CURLE_SSL_CONNECT_ERROR ||
            code == CURLE_PEER_FAILED_VERIFICATION)
            throw RequestNotSent(message);
        throw outlook::Error(message);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status = int(status);
    response.body = std::move(received.body);
    response.etag = std::move(received.etag);
    response.location = std::move(received.location);
    response.contentType = std::move(received.contentType);
    response.url = url;
    return response;
}

} // namespace corre::carddav
