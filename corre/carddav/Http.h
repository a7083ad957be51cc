#pragma once
// HTTP for the CardDAV store, through libcurl: one connection kept for every
// request of an account, certificates always verified, Basic and Digest
// authentication, and credentials only for the account's own server.

#include "outlook/Outlook.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <utility>

namespace corre::carddav {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Redirects are followed for reading requests only (discovery); a change is
    // never sent on to another place than the one it was meant for.
    bool followRedirects = false;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QByteArray etag;     // the ETag header, as sent (quotes kept)
    QByteArray location; // the Location header
    QByteArray contentType; // the Content-Type header
    QUrl url;            // where the answer came from (after redirects)
    bool ok() const { return status >= 200 && status < 300; }
};

struct HttpAccount {
    QUrl origin;       // scheme, host and port that the credentials belong to
    QString user;      // empty: no authentication
    QString password;  // for this run only; never written anywhere
    QString caFile;    // an extra CA file; the system's CAs are always trusted as well
};

// Thrown by HttpClient::send when the request surely never reached the server (no
// connection could be made, or it was not sent at all): nothing it asked for was done.
class RequestNotSent : public outlook::Error {
public:
    using outlook::Error::Error;
};

// Whether a host name is this computer: localhost, 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString& host);

class HttpClient {
public:
    explicit HttpClient(HttpAccount account);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request. Throws outlook::Error when the server cannot be reached or
    // the password would go over plain HTTP to another computer (RequestNotSent when
    // the request surely did not reach the server); any answer of the server (also 4xx
    // and 5xx) is returned.
    HttpResponse send(const HttpRequest& request);

    // Requests sent so far (for the figures of the benchmark).
    qint64 requestCount() const { return requests_; }

    // How long one request may take in all, from connecting to the answer's last byte.
    static constexpr std::chrono::milliseconds kDefaultTimeLimit = std::chrono::minutes(5);
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

private:
    HttpResponse sendOnce(const HttpRequest& request);
    bool credentialsFor(const QUrl& url) const;

    HttpAccount account_;
    void* curl_ = nullptr; // CURL*
    qint64 requests_ = 0;
    std::chrono::milliseconds timeLimit_ = kDefaultTimeLimit;
};

// "the server said 412 Precondition Failed" and the like, for messages.
QString statusText(int status);

} // namespace corre::carddav
