/*
 * Holds the helpers that the vCard and CSV formats share around ContactRecord. They convert dates
 * and sensitivity levels between each format's text and the record's form, which is ISO text for
 * dates and a level number for sensitivity. They also compose names and addresses from their
 * parts, escape vCard text for extra lines kept as NAME:value, and turn file bytes into text.
 */
#include "ContactRecord.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringDecoder>

namespace twsp::contacts {

// An empty text removes the property, so set never leaves one holding an empty value.
void ContactRecord::set(const QString& name, const QString& text) {
    if (text.isEmpty())
        properties.remove(name);
    else
        properties.insert(name, text);
}

// Each name is both a whole-address property and the prefix of its parts, such as HomeAddressCity
// in composeAddress.
const QStringList& addressBlocks() {
    static const QStringList blocks{"BusinessAddress", "HomeAddress", "OtherAddress",
                                    "MailingAddress"};
    return blocks;
}

namespace {

// A date written in one form: the pattern and which of its captures hold the year
// (0: none, the date has no year), the month and the day.
struct DateForm {
    QRegularExpression pattern;
    int year, month, day;
};

// The first form whose pattern matches decides. When its numbers make no valid date, such as
// 2/30/1999, the answer is empty and later forms are not tried.
QString dateIn(const QString& text, const QList<DateForm>& forms) {
    for (const DateForm& form : forms) {
        const auto m = form.pattern.match(text.trimmed());
        if (!m.hasMatch())
            continue;
        const QDate date(form.year ? m.captured(form.year).toInt() : kNoYear,
                         m.captured(form.month).toInt(), m.captured(form.day).toInt());
        return date.isValid() ? date.toString(Qt::ISODate) : QString();
    }
    return {};
}

} // namespace

QString dateFromVCard(const QString& text) {
    // Both 19990415 and 1999-04-15 give 1999-04-15; --0415 gives April 15 in the kNoYear year,
    // which dateToVCard writes back without a year.
    static const QList<DateForm> forms{
        {QRegularExpression("^(\\d{4})-?(\\d{2})-?(\\d{2})$"), 1, 2, 3},
        {QRegularExpression("^--(\\d{2})-?(\\d{2})$"), 0, 1, 2},
    };
    return dateIn(text, forms);
}

QString dateFromCsv(const QString& text) {
    // Slashes are read month first and dots day first, so 4/15/1999 and 15.4.1999 both give
    // 1999-04-15.
    static const QList<DateForm> forms{
        {QRegularExpression("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"), 3, 1, 2},
        {QRegularExpression("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"), 3, 2, 1},
        {QRegularExpression("^(\\d{4})-(\\d{2})-(\\d{2})$"), 1, 2, 3},
    };
    return dateIn(text, forms);
}

QString dateToVCard(const QString& date) {
    const QDate d = QDate::fromString(date, Qt::ISODate);
    // Text that is not an ISO date is written unchanged.
    if (!d.isValid())
        return date;
    return d.year() == kNoYear ? d.toString("--MMdd") : d.toString(Qt::ISODate);
}

QString dateToCsv(const QString& date) {
    const QDate d = QDate::fromString(date, Qt::ISODate);
    // No leading zeros: 1999-04-05 becomes 4/5/1999; other text is passed through.
    return d.isValid() ? d.toString("M/d/yyyy") : date;
}

const QStringList& sensitivityNames() {
    static const QStringList names{"Normal", "Personal", "Private", "Confidential"};
    return names;
}

QString sensitivityFromName(const QString& name) {
    // The search starts at 1, so Normal gives an empty value, the same as an unknown name; private
    // gives 2.
    for (qsizetype level = 1; level < sensitivityNames().size(); ++level)
        if (name.trimmed().compare(sensitivityNames().at(level), Qt::CaseInsensitive) == 0)
            return QString::number(level);
    return {};
}

QString sensitivityName(const QString& value) {
    bool ok = false;
    const int level = value.toInt(&ok);
    // Only 1 to 3 map back to a name; 0, other numbers and non-numbers give empty text.
    return ok && level > 0 && level < sensitivityNames().size() ? sensitivityNames().at(level)
                                                                : QString();
}

QString composeFullName(const ContactRecord& record) {
    QStringList parts;
    // Blank parts are skipped, so Title Dr, FirstName Ann and LastName Lee give Dr Ann Lee.
    for (const char* name : {"Title", "FirstName", "MiddleName", "LastName", "Suffix"}) {
        const QString v = record.value(QLatin1String(name)).trimmed();
        if (!v.isEmpty())
            parts << v;
    }
    return parts.join(' ');
}

QString composeAddress(const ContactRecord& record, const QString& block) {
    const auto part = [&](const char* suffix) {
        return record.value(block + QLatin1String(suffix)).trimmed();
    };
    QStringList lines;
    if (!part("Street").isEmpty())
        lines << part("Street");
    if (!part("PostOfficeBox").isEmpty())
        lines << part("PostOfficeBox");
    QString cityLine = part("City");
    const QString state = part("State"), code = part("PostalCode");
    // City Springfield, State IL and PostalCode 62701 give the line Springfield, IL 62701; with
    // only PostalCode the line is just 62701.
    const QString stateCode =
        state.isEmpty() ? code : (code.isEmpty() ? state : state + ' ' + code);
    if (!stateCode.isEmpty())
        cityLine = cityLine.isEmpty() ? stateCode : cityLine + ", " + stateCode;
    if (!cityLine.isEmpty())
        lines << cityLine;
    if (!part("Country").isEmpty())
        lines << part("Country");
    return lines.join('\n');
}

void completeDerivedFields(ContactRecord& record) {
    // FullName is filled before Subject so that Subject can copy it; values already present are
    // never replaced.
    if (record.value("FullName").isEmpty())
        record.set("FullName", composeFullName(record));
    if (record.value("Subject").isEmpty())
        record.set("Subject", record.value("FullName"));
    for (const QString& block : addressBlocks())
        if (record.value(block).isEmpty())
            record.set(block, composeAddress(record, block));
}

QString escapeText(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == '\\')
            out += "\\\\";
        else if (c == ',')
            out += "\\,";
        else if (c == ';')
            out += "\\;";
        else if (c == '\r') {
            // A CR followed by LF is one line break and becomes a single backslash-n; a lone CR
            // becomes one too.
            out += "\\n";
            if (i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QString unescapeText(const QString& text) {
    if (!text.contains('\\'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == 'n' || next == 'N')
            out += '\n';
        else
            out += next; // \\ \, \; \: and any other escaped character stand for themselves
    }
    return out;
}

QString rawExtraValue(const ContactRecord& record, const QString& name) {
    // The colon is part of the prefix, so asking for NOTE does not match a NOTES: line; the first
    // match, ignoring case, wins.
    const QString prefix = name + ':';
    for (const QString& line : record.extraLines)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return {};
}

QString extraValue(const ContactRecord& record, const QString& name) {
    return unescapeText(rawExtraValue(record, name));
}

QString removeControlCharacters(QString& text) {
    const auto unwritable = [](QChar c) {
        return (c.unicode() < 0x20 && c != '\t' && c != '\n' && c != '\r') || c.unicode() == 0x7f;
    };
    if (std::none_of(text.cbegin(), text.cend(), unwritable))
        return {};
    QStringList removed;
    for (const QChar c : text)
        if (unwritable(c)) {
            // Each distinct character is named once, in the order first seen, as in U+001B.
            const QString name = QString("U+%1").arg(c.unicode(), 4, 16, QChar('0')).toUpper();
            if (!removed.contains(name))
                removed << name;
        }
    text.removeIf(unwritable);
    return removed.join(", ");
}

QString controlCharactersRemoved(const QString& where, const QString& removed) {
    return QString("%1 held control characters that a contact file cannot hold (%2); they "
                   "were removed")
        .arg(where, removed);
}

QString normalizeNewlines(QString text) {
    // CR LF is replaced first; otherwise each pair would become two line breaks.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

void setExtraValue(ContactRecord& record, const QString& name, const QString& value) {
    const QString prefix = name + ':';
    // Every line with this name is removed, so at most one remains; an empty value only removes.
    record.extraLines.removeIf(
        [&](const QString& line) { return line.startsWith(prefix, Qt::CaseInsensitive); });
    if (!value.isEmpty())
        record.extraLines << prefix + escapeText(value);
}

namespace {

// Bytes are UTF-8 when decoding and encoding again gives them back (an invalid
// sequence turns into U+FFFD, which encodes differently).
bool isUtf8(const QByteArray& bytes, const QString& decoded) {
    return decoded.toUtf8() == bytes;
}

} // namespace

QString decodeBytes(const QByteArray& bytes, const QString& charset, bool* ok) {
    if (ok)
        *ok = true;
    // With no charset named, the bytes are taken as UTF-8 when they round-trip, else as
    // windows-1252, and ok stays true.
    if (charset.isEmpty()) {
        QString text = QString::fromUtf8(bytes);
        if (isUtf8(bytes, text))
            return text;
        QStringDecoder ansi("windows-1252");
        return ansi(bytes);
    }
    QStringDecoder decoder(charset.toLatin1().constData());
    // An unknown charset name sets ok to false and gives empty text.
    if (!decoder.isValid()) {
        if (ok)
            *ok = false;
        return {};
    }
    return decoder(bytes);
}

QByteArray fileTextAsUtf8(const QByteArray& data, bool* wrongMark) {
    if (wrongMark)
        *wrongMark = false;
    // A leading UTF-8 byte order mark is dropped. When the rest is still not UTF-8, it is read as
    // windows-1252 and wrongMark is set.
    if (data.startsWith("\xEF\xBB\xBF")) {
        const QByteArray text = data.mid(3);
        if (isUtf8(text, QString::fromUtf8(text)))
            return text;
        if (wrongMark)
            *wrongMark = true;
        QStringDecoder ansi("windows-1252");
        return QString(ansi(text)).toUtf8();
    }
    // A UTF-16 byte order mark picks little- or big-endian, and the text is returned as UTF-8
    // without the mark.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(data.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                         : QStringConverter::Utf16BE);
        return QString(utf16(data.mid(2))).toUtf8();
    }
    if (isUtf8(data, QString::fromUtf8(data)))
        return data;
    QStringDecoder ansi("windows-1252");
    return QString(ansi(data)).toUtf8();
}

} // namespace twsp::contacts
