#include "diagnostics/LogFile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace diagnostics {

namespace {

const QString LineEnd = QStringLiteral("\r\n");

// The position of the first ">" that is not one of a ">>" pair, or -1.
qsizetype separatorIn(const QString& text, qsizetype from) {
    for (qsizetype at = from; at < text.size(); ++at) {
        if (text[at] != u'>')
            continue;
        if (at + 1 < text.size() && text[at + 1] == u'>') {
            ++at;
            continue;
        }
        return at;
    }
    return -1;
}

// The bytes of a regular file from the first line that begins within its last
// `maxBytes` bytes (the whole file when it is no longer); none when the file is not a
// regular file or cannot be read. Nothing before that tail is read.
std::optional<QByteArray> readTail(const QString& fileName, qint64 maxBytes) {
    // Opened without waiting: a FIFO or a device in the file's place must not stop the
    // program before its window is there. Only a regular file is read.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;

    const qint64 size = status.st_size;
    const qint64 tailStart = std::max<qint64>(0, size - std::max<qint64>(0, maxBytes));
    // The byte before the tail tells whether the tail begins a line.
    const qint64 from = std::max<qint64>(0, tailStart - 1);
    QByteArray bytes(size - from, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t count =
            ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(from + got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break; // the file got shorter meanwhile
        got += count;
    }
    bytes.truncate(got);
    if (tailStart > 0) {
        const qsizetype lineEnd = bytes.indexOf('\n');
        bytes = lineEnd < 0 ? QByteArray() : bytes.mid(lineEnd + 1);
    }
    return bytes;
}

} // namespace

QString TLogFile::severityName(TLogSeverity severity) {
    switch (severity) {
    case TLogSeverity::Error:
        return QStringLiteral("Error");
    case TLogSeverity::Warning:
        return QStringLiteral("Warning");
    case TLogSeverity::Information:
        break;
    }
    return QStringLiteral("Information");
}

QString TLogFile::currentTimeText() {
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(now.time(), QLocale::LongFormat);
}

QString TLogFile::lineOf(const TLogEntry& entry) {
    QString title = entry.title;
    title.replace(u'>', QStringLiteral(">>"));
    return u'[' + entry.time + u']' + severityName(entry.severity) + u'>' + title + u'>' +
           entry.description;
}

std::optional<TLogEntry> TLogFile::parseLine(const QString& line) {
    const qsizetype open = line.indexOf(u'[');
    if (open < 0)
        return std::nullopt;
    const qsizetype close = line.indexOf(u']', open + 1);
    if (close < 0)
        return std::nullopt;

    TLogEntry entry;
    entry.time = line.mid(open + 1, close - open - 1);
    qsizetype rest = close + 1;
    const qsizetype nameEnd = line.indexOf(u'>', rest);
    QString name;
    if (nameEnd >= 0) {
        name = line.mid(rest, nameEnd - rest);
        rest = nameEnd + 1;
    }
    entry.severity = name == QLatin1String("Error")     ? TLogSeverity::Error
                     : name == QLatin1String("Warning") ? TLogSeverity::Warning
                                                        : TLogSeverity::Information;

    const qsizetype separator = separatorIn(line, rest);
    if (separator < 0) {
        entry.title = line.mid(rest);
    } else {
        entry.title = line.mid(rest, separator - rest);
        entry.description = line.mid(separator + 1);
    }
    entry.title.replace(QStringLiteral(">>"), QStringLiteral(">"));
    return entry;
}

qsizetype TLogFile::charsOf(const TLogEntry& entry) {
    return lineOf(entry).size() + LineEnd.size();
}

TLogFile::Burst::~Burst() {
    if (--m_log.m_bursts == 0 && m_log.m_savePending)
        m_log.autoSaveNow();
}

void TLogFile::autoSaveNow() {
    if (!autoSave())
        return;
    if (m_bursts > 0) {
        m_savePending = true;
        return;
    }
    m_savePending = false;
    save();
}

void TLogFile::setFileName(const QString& fileName) {
    m_fileName = fileName;
    if (!m_fileName.isEmpty() && QFile::exists(m_fileName))
        load();
}

void TLogFile::load() {
    m_entries.clear();
    m_chars = 0;
    // Trimming keeps the newest lines that together reach the limit, and in UTF-8 a
    // character takes at most three bytes: the lines that begin in the last three
    // bytes per character of the limit are all of those but an oldest one that begins
    // further back. A copied or restored log of any size is read that far only.
    const qint64 maxBytes = m_sizeLimit > std::numeric_limits<qint64>::max() / 3
                                ? std::numeric_limits<qint64>::max()
                                : qint64(m_sizeLimit) * 3;
    const std::optional<QByteArray> bytes = readTail(m_fileName, maxBytes);
    if (!bytes)
        return;
    const QByteArrayView text(*bytes);
    for (qsizetype begin = 0; begin <= text.size();) {
        qsizetype end = text.indexOf('\n', begin);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(begin, end - begin);
        if (line.endsWith('\r'))
            line.chop(1);
        if (std::optional<TLogEntry> entry = parseLine(QString::fromUtf8(line))) {
            m_chars += charsOf(*entry);
            m_entries.append(std::move(*entry));
        }
        begin = end + 1;
    }
}

void TLogFile::append(const QString& title, const QString& description) {
    m_entries.append(
        {m_clock ? m_clock() : currentTimeText(), title, TLogSeverity::Error, description});
    m_chars += charsOf(m_entries.last());
    trim();
}

void TLogFile::add(const QString& title, const QString& description) {
    append(title, description);
    autoSaveNow();
}

void TLogFile::add(const QStringList& titles) {
    for (const QString& title : titles)
        append(title, {});
    autoSaveNow();
}

void TLogFile::trim() {
    // The newest entries whose lines first reach the limit stay: the oldest go while
    // the lines after them reach it on their own.
    qsizetype drop = 0;
    qsizetype rest = m_chars;
    while (drop + 1 < m_entries.size()) {
        const qsizetype oldest = charsOf(m_entries[drop]);
        if (rest - oldest < m_sizeLimit)
            break;
        rest -= oldest;
        ++drop;
    }
    if (drop > 0) {
        m_entries.remove(0, drop);
        m_chars = rest;
    }
}

bool TLogFile::save() const {
    if (m_fileName.isEmpty())
        return false;
    // Written beside the log and renamed over it, so a crash or a full disk leaves the
    // former file whole.
    QSaveFile file(m_fileName);
    // The user's alone, whatever the umask.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QString text;
    for (const TLogEntry& entry : m_entries)
        text += lineOf(entry) + LineEnd;
    if (file.write(text.toUtf8()) < 0)
        return false;
    return file.commit();
}

} // namespace diagnostics
