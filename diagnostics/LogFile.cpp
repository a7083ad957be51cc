#include "diagnostics/LogFile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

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

void TLogFile::setFileName(const QString& fileName) {
    m_fileName = fileName;
    if (!m_fileName.isEmpty() && QFile::exists(m_fileName))
        load();
}

void TLogFile::load() {
    m_entries.clear();
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (std::optional<TLogEntry> entry = parseLine(line.toString()))
            m_entries.append(std::move(*entry));
    }
}

void TLogFile::append(const QString& title, const QString& description) {
    m_entries.append(
        {m_clock ? m_clock() : currentTimeText(), title, TLogSeverity::Error, description});
    trim();
}

void TLogFile::add(const QString& title, const QString& description) {
    append(title, description);
    if (autoSave())
        save();
}

void TLogFile::add(const QStringList& titles) {
    for (const QString& title : titles)
        append(title, {});
    if (autoSave())
        save();
}

void TLogFile::trim() {
    qsizetype sum = 0;
    for (qsizetype index = m_entries.size() - 1; index >= 0; --index) {
        sum += lineOf(m_entries[index]).size() + LineEnd.size();
        if (sum >= m_sizeLimit) {
            m_entries.remove(0, index);
            return;
        }
    }
}

bool TLogFile::save() const {
    if (m_fileName.isEmpty())
        return false;
    // Written beside the log and renamed over it, so a crash or a full disk leaves the
    // former file whole.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QString text;
    for (const TLogEntry& entry : m_entries)
        text += lineOf(entry) + LineEnd;
    if (file.write(text.toUtf8()) < 0)
        return false;
    return file.commit();
}

} // namespace diagnostics
