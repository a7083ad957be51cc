/*
 * Runs a loopback HTTP/1.1 server. An acceptor thread hands each connection to a thread of its
 * own, and that thread parses one request after another, records it under the mutex, asks the
 * handler for a Reply and writes it back with a Content-Length header, either all at once or in
 * paced slices. A request is recorded before the handler runs, so requests() shows it even while
 * the handler is still working. Shutdown rests on the shared stop flag: every wait polls in steps
 * of 50 ms, so the destructor's joins end soon after the flag is set.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of server faults: every request is
// answered by the test's handler, on a thread of its own per connection, and kept
// for the test to look at. An answer can be sent slowly (a few bytes at a time) or
// be any bytes at all.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace scripted {

// One parsed request; `head` ends before the blank line that closes the headers.
struct Request {
    QByteArray method;
    QByteArray target; // as sent: a path, or a whole URL when sent to a proxy
    QByteArray head;   // the request line and headers, as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Linear, case-insensitive search in which the first match wins. An absent header and one sent
    // with an empty value both give an empty array.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// What the handler answers; serve() adds the status line and its own Content-Length.
struct Reply {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Sent this many bytes at a time with a pause between them (0: all at once).
    int trickleBytes = 0;
    std::chrono::milliseconds trickleEvery{0};

    // Content-Type is added only when it is given. Content-Length is always appended by serve(),
    // so `headers` need not carry one.
    static Reply of(int status, QByteArray body = {}, QByteArray contentType = {}) {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        if (!contentType.isEmpty())
            r.headers.emplace_back("Content-Type", contentType);
        return r;
    }
    // Status 207 with an XML body, the form of a WebDAV multistatus answer.
    static Reply multistatus(QByteArray xml) {
        return of(207, std::move(xml), "application/xml; charset=utf-8");
    }
};

class ScriptedServer {
public:
    using Handler = std::function<Reply(const Request&)>;

    // Binding to port 0 lets the kernel pick a free port, and getsockname reads it back into
    // port_. The acceptor thread starts last, so port() and url() are valid once the constructor
    // returns.
    explicit ScriptedServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 16);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    // The flag is set before any join, because every wait loop checks it. The acceptor is joined
    // first because it alone appends to connections_, so the vector no longer changes while its
    // threads are joined.
    ~ScriptedServer() {
        stop_ = true;
        acceptor_.join();
        for (std::thread& t : connections_)
            t.join();
        ::close(listener_);
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    QString url(const QString& path = QStringLiteral("/")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    // Copied under the lock, so the caller gets a snapshot while connection threads keep
    // appending.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Polls in 50 ms steps so that a set stop flag is seen within one step. Returns true when poll
    // reports the descriptor, which includes a peer that hung up; recv then returns 0. Returns
    // false on a poll error or on stop.
    static bool waitReadable(int fd, const std::atomic<bool>& stop) {
        pollfd p{fd, POLLIN, 0};
        while (!stop) {
            const int n = ::poll(&p, 1, 50);
            if (n > 0)
                return true;
            if (n < 0)
                return false;
        }
        return false;
    }

    void acceptLoop() {
        while (waitReadable(listener_, stop_)) {
            // A failed accept is skipped and the loop waits again.
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            connections_.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    // Reads one request; false when the connection ends first.
    bool readRequest(int fd, QByteArray& pending, Request& request) {
        // Bytes beyond one request, such as the start of a pipelined next request, stay in
        // `pending` for the next call.
        qsizetype end = -1;
        while ((end = pending.indexOf("\r\n\r\n")) < 0)
            if (!receiveMore(fd, pending))
                return false;
        request.head = pending.left(end);
        // The head is split on '\n' and each line trimmed, which drops the '\r' of each "\r\n".
        const QList<QByteArray> lines = request.head.split('\n');
        // The request line is split on single spaces: method, then target.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i];
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or starting with one, are ignored.
            if (colon <= 0)
                continue;
            request.headers.emplace_back(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
            // A later Content-Length overrides an earlier one; with none, the length stays 0 and
            // the body is empty.
            if (request.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = request.headers.last().second.toLongLong();
        }
        // The 4 bytes removed here are the "\r\n\r\n" that ends the head.
        pending.remove(0, end + 4);
        while (pending.size() < length)
            if (!receiveMore(fd, pending))
                return false;
        request.body = pending.left(length);
        pending.remove(0, length);
        return true;
    }

    // Appends what the connection brings next; false when it ends or the server stops.
    bool receiveMore(int fd, QByteArray& pending) {
        char chunk[65536];
        if (!waitReadable(fd, stop_))
            return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        pending.append(chunk, qsizetype(n));
        return true;
    }

    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE in the test
    // process. Returns false if stop is set before everything is sent.
    bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0 && !stop_) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return size == 0;
    }

    // Serves requests on the connection until reading or sending fails, so kept-alive connections
    // get several answers.
    void serve(int fd) {
        QByteArray pending;
        for (;;) {
            Request request;
            if (!readRequest(fd, pending, request))
                return;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const Reply reply = handler_(request);
            // The reason phrase is always "Scripted", whatever the status.
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
            for (const auto& [name, value] : reply.headers)
                head += name + ": " + value + "\r\n";
            // The length announces the whole body even when it is trickled. For example, a 10-byte
            // body with trickleBytes 3 goes out as 3, 3, 3 and 1 bytes, each after a pause of
            // trickleEvery.
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
            if (!sendAll(fd, head.constData(), size_t(head.size())))
                return;
            if (reply.trickleBytes <= 0) {
                if (!sendAll(fd, reply.body.constData(), size_t(reply.body.size())))
                    return;
                continue;
            }
            for (qsizetype at = 0; at < reply.body.size(); at += reply.trickleBytes) {
                // The pause comes before every slice, the first included, and sleeps in 10 ms
                // steps so that stopping is not held up.
                const auto pause = std::chrono::steady_clock::now() + reply.trickleEvery;
                while (!stop_ && std::chrono::steady_clock::now() < pause)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const qsizetype n = std::min<qsizetype>(reply.trickleBytes, reply.body.size() - at);
                if (!sendAll(fd, reply.body.constData() + at, size_t(n)))
                    return;
            }
        }
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    // Shared by the acceptor, every connection thread and the destructor.
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_; // touched by the acceptor only, then joined
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

} // namespace scripted
