/*
 * Runs a scripted CardDAV server for fault tests as a python3 child process on a free local port,
 * and lets a test drive it from outside. The constructor starts the script and waits for the port.
 * set, put and get each run a curl process against it: set changes faults, while put and get reach
 * cards directly, bypassing the store under test. The server prints each DELETE to standard
 * output, and waitForDelete reads those lines in order, buffering unread output between calls. A
 * test should check running() first, since without python3 nothing is started.
 */
#pragma once
// A small scripted CardDAV server on 127.0.0.1 for the fault tests: one address book,
// "Friends" at /book/, with a CTag, answering PROPFIND, the multiget REPORT, GET, PUT
// and DELETE. The test sets faults through POST /control (one "name=value" per line):
//   delete=500-after    DELETE removes the card, then answers 500
//   delete=500-kept     DELETE answers 500 and keeps the card
//   delete=drop-after   DELETE removes the card, then breaks the connection off mid-answer
//   delete=drop-kept    DELETE breaks the connection off mid-answer and keeps the card
//   delete=hold-after:S DELETE removes the card, then waits S seconds before it answers
//   get=fail            GET answers 503
//   report-delay=S      the multiget REPORT waits S seconds before it answers
// An empty value clears a fault. Every DELETE that arrives is written to the server's
// output as "DELETE <path>" before anything else happens to it.

#include "CardDavServers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <memory>

namespace carddavtest {

// The script keeps cards as path to (etag, text). One counter gives every new ETag and also the
// book's CTag, so each PUT and each DELETE that removes a card changes both. For example, the
// first PUT gets ETag "1" and the CTag becomes 1. A PUT answers 412 when If-None-Match is * and
// the card exists, or when If-Match differs. drop() sends headers announcing 100 bytes but only 5,
// so the client sees a broken body rather than silence, which libcurl would retry. Faults are read
// without the lock.
inline const char* kFaultServerScript = R"PY(
import http.server, re, sys, threading, time
from xml.sax.saxutils import escape

cards = {}  # path -> (etag, text)
faults = {}
lock = threading.Lock()
counter = [0]

def bump():
    counter[0] += 1
    return '"%d"' % counter[0]

class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def body(self):
        n = int(self.headers.get('Content-Length') or 0)
        return self.rfile.read(n) if n else b''

    def answer(self, status, body=b'', ctype='application/xml; charset=utf-8', etag=None):
        self.send_response(status)
        if etag:
            self.send_header('ETag', etag)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    # The answer breaks off in its body: libcurl sends a request again on a new
    # connection when nothing at all came back.
    def drop(self):
        self.close_connection = True
        try:
            self.wfile.write(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<?xml')
            self.wfile.flush()
            self.connection.shutdown(2)
        except OSError:
            pass

    def do_POST(self):
        data = self.body().decode()
        if self.path != '/control':
            return self.answer(404)
        with lock:
            for line in data.splitlines():
                if '=' in line:
                    k, v = line.split('=', 1)
                    faults[k.strip()] = v.strip()
        self.answer(204)

    def do_PROPFIND(self):
        self.body()
        depth = self.headers.get('Depth', '0')
        if not self.path.startswith('/book'):
            return self.answer(404)
        with lock:
            ctag = str(counter[0])
            listed = sorted(cards.items())
        out = ['<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" '
               'xmlns:C="urn:ietf:params:xml:ns:carddav" xmlns:CS="http://calendarserver.org/ns/">'
               '<D:response><D:href>/book/</D:href><D:propstat><D:prop><D:resourcetype>'
               '<D:collection/><C:addressbook/></D:resourcetype><D:displayname>Friends'
               '</D:displayname><CS:getctag>%s</CS:getctag></D:prop>'
               '<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>' % ctag]
        if depth == '1':
            for path, (etag, _) in listed:
                out.append('<D:response><D:href>%s</D:href><D:propstat><D:prop><D:resourcetype/>'
                           '<D:getetag>%s</D:getetag></D:prop><D:status>HTTP/1.1 200 OK'
                           '</D:status></D:propstat></D:response>' % (path, escape(etag)))
        out.append('</D:multistatus>')
        self.answer(207, ''.join(out).encode())

    def do_REPORT(self):
        data = self.body().decode()
        delay = float(faults.get('report-delay') or 0)
        if delay:
            time.sleep(delay)
        out = ['<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" '
               'xmlns:C="urn:ietf:params:xml:ns:carddav">']
        with lock:
            for path in re.findall(r'<D:href>([^<]*)</D:href>', data):
                if path in cards:
                    etag, text = cards[path]
                    out.append('<D:response><D:href>%s</D:href><D:propstat><D:prop>'
                               '<D:getetag>%s</D:getetag><C:address-data>%s</C:address-data>'
                               '</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>'
                               '</D:response>' % (path, escape(etag), escape(text)))
                else:
                    out.append('<D:response><D:href>%s</D:href><D:status>HTTP/1.1 404 Not '
                               'Found</D:status></D:response>' % path)
        out.append('</D:multistatus>')
        self.answer(207, ''.join(out).encode())

    def do_GET(self):
        if faults.get('get') == 'fail':
            return self.answer(503)
        with lock:
            card = cards.get(self.path)
        if card is None:
            return self.answer(404)
        self.answer(200, card[1].encode(), 'text/vcard; charset=utf-8', card[0])

    def do_PUT(self):
        text = self.body().decode()
        with lock:
            have = cards.get(self.path)
            if self.headers.get('If-None-Match') == '*' and have is not None:
                return self.answer(412)
            match = self.headers.get('If-Match')
            if match and (have is None or have[0] != match):
                return self.answer(412)
            etag = bump()
            cards[self.path] = (etag, text)
        self.answer(204 if have else 201, etag=etag)

    def do_DELETE(self):
        self.body()
        print('DELETE ' + self.path, flush=True)
        fault = faults.get('delete') or ''
        with lock:
            have = cards.get(self.path)
            if have is None:
                return self.answer(404)
            match = self.headers.get('If-Match')
            if match and have[0] != match:
                return self.answer(412)
            if not fault.endswith('kept'):
                del cards[self.path]
                bump()
        if fault.startswith('500'):
            return self.answer(500)
        if fault.startswith('drop'):
            return self.drop()
        if fault.startswith('hold-after:'):
            time.sleep(float(fault.split(':', 1)[1]))
        self.answer(204)

    def log_message(self, *args):
        pass

http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// Owns the python3 process. When python3 is missing, process_ stays null and running() is false.
class FaultServer {
public:
    FaultServer() {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            return;
        port_ = freePort();
        process_ = std::make_unique<QProcess>();
        process_->start(python, {"-c", kFaultServerScript, QString::number(port_)});
        process_->waitForStarted(5000);
        // Polls up to 300 × 20 ms, that is 6 seconds, until the port accepts connections.
        for (int i = 0; i < 300 && !accepting(port_); ++i)
            QThread::msleep(20);
    }
    ~FaultServer() {
        if (process_) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
    // Not copyable, since each object owns its one server process.
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool running() const { return process_ && accepting(port_); }
    QString root() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    QString book() const { return root() + "book/"; }

    // Sets faults, one "name=value" per line.
    void set(const QByteArray& faults) { curl({"-X", "POST", "--data-binary", "@-", root() + "control"}, faults); }
    // Sends no If-Match or If-None-Match header, so the server always stores the card. It answers
    // 201 for a new path and 204 for a replaced one.
    CurlResult put(const QString& name, const QByteArray& card) {
        return curl({"-X", "PUT", "--data-binary", "@-", book() + name}, card);
    }
    CurlResult get(const QString& name) { return curl({book() + name}); }

    // Waits for the next DELETE to arrive (or up to `ms`); its path, or empty.
    QString waitForDelete(int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            output_ += process_->readAllStandardOutput();
            const qsizetype at = output_.indexOf("DELETE ");
            const qsizetype end = output_.indexOf('\n', at);
            if (at >= 0 && end > at) {
                const QString path = QString::fromUtf8(output_.mid(at + 7, end - at - 7));
                output_.remove(0, end + 1);
                return path;
            }
            process_->waitForReadyRead(100);
        }
        return {};
    }

private:
    // -o - sends the body to standard output, and -w appends a newline with the status code.
    // Splitting at the last newline gives the status after it and the body before it: "abc\n201"
    // yields 201 and "abc". If curl gets no answer, the code is 000, which becomes 0.
    CurlResult curl(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        p.start("curl", QStringList{"-s", "-o", "-", "-w", "\n%{http_code}"} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        const QByteArray out = p.readAllStandardOutput();
        const qsizetype nl = out.lastIndexOf('\n');
        return {out.mid(nl + 1).toInt(), out.left(nl)};
    }

    int port_ = 0;
    std::unique_ptr<QProcess> process_;
    // Server output read but not yet consumed by waitForDelete, kept from one call to the next.
    QByteArray output_;
};

} // namespace carddavtest
