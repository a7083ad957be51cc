#pragma once
// The neutral form of one contact between a file (vCard, CSV) and the store:
// contact properties by their store names, plus the vCard lines that no property
// holds, so that a round trip through the store loses nothing.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace twsp::contacts {

struct ContactRecord {
    // Known contact property name -> text. Only non-empty values are present.
    QMap<QString, QString> properties;
    // Kept vCard content lines (unfolded, vCard 3.0 syntax), in file order.
    QStringList extraLines;
    // Where the card or row starts in its file (1-based); 0 when not from a file.
    int line = 0;

    QString value(const QString& name) const { return properties.value(name); }
    void set(const QString& name, const QString& text);
};

// A bad card or row: reported, skipped, the rest of the file still read.
struct ParseProblem {
    int line = 0;
    QString reason;
};

struct ParseResult {
    QList<ContactRecord> records;
    QList<ParseProblem> problems;
    // Cards or rows that were read with a change (such as a character that no contact
    // file can hold, removed): reported, the contact still read.
    QList<ParseProblem> warnings;
    // Set when the file cannot be read at all; then records and problems are empty
    // and nothing of the file may be imported.
    QString fileError;
};

// Values are the store's values as text: dates as "YYYY-MM-DD" (a date without a
// year has the year 1604, as address books keep it), numbers in decimal.
inline constexpr int kNoYear = 1604;

// A date as a record holds it, or "" when the text is no date that these forms
// name: "YYYY-MM-DD", "YYYYMMDD", "--MMDD", "--MM-DD" (vCard) and "M/D/YYYY",
// "D.M.YYYY", "YYYY-MM-DD" (Outlook's CSV in its English and other locales).
QString dateFromVCard(const QString& text);
QString dateFromCsv(const QString& text);
// A record's date as vCard ("YYYY-MM-DD", year-less as "--MMDD") and CSV ("M/D/YYYY").
QString dateToVCard(const QString& date);
QString dateToCsv(const QString& date);

// Outlook's sensitivity levels by their value: "Normal" (0, the unset value),
// "Personal", "Private", "Confidential".
const QStringList& sensitivityNames();
// The record's value ("1".."3") for a level's name; "" for "Normal" or an unknown name.
QString sensitivityFromName(const QString& name);
// The name for a record's value; "" when unset or not a level.
QString sensitivityName(const QString& value);

// The four postal-address blocks as property-name prefixes ("BusinessAddress", ...).
const QStringList& addressBlocks();

// Fills what a contact application derives when a file leaves it out: the full
// name from the name parts, the subject from the full name, and each compound
// address from its parts. Values already present are never changed.
void completeDerivedFields(ContactRecord& record);

// The compound address made from a block's parts ("Street\nCity, State Code\nCountry").
QString composeAddress(const ContactRecord& record, const QString& block);
// "Title First Middle Last Suffix" without the empty parts.
QString composeFullName(const ContactRecord& record);

// The keeping of extra lines that stand for a single value: "X-NAME:value".
QString extraValue(const ContactRecord& record, const QString& name);
// The value as it is kept, still escaped.
QString rawExtraValue(const ContactRecord& record, const QString& name);
void setExtraValue(ContactRecord& record, const QString& name, const QString& value);

// Removes the control characters that a contact file cannot hold: U+0000 to U+001F
// except tab, line feed and carriage return (line breaks are written escaped or
// quoted), and U+007F. Returns the ones removed, each once ("U+0000, U+0001"), or ""
// when there were none.
QString removeControlCharacters(QString& text);
// The warning for a value that lost them: "<where> held control characters ...".
QString controlCharactersRemoved(const QString& where, const QString& removed);

// Every line break ("\r\n", "\r") as "\n".
QString normalizeNewlines(QString text);

// vCard 3.0/4.0 text escaping: backslash, newline, comma and semicolon.
QString escapeText(const QString& text);
QString unescapeText(const QString& text);

// Text decoding shared by the readers. A charset name that Qt does not know gives
// an invalid result (ok = false).
QString decodeBytes(const QByteArray& bytes, const QString& charset, bool* ok = nullptr);
// Converts a whole file to UTF-8: byte-order marks (UTF-8, UTF-16) are honoured;
// other text that is not valid UTF-8 is read as Windows-1252, and so is text after a
// UTF-8 byte-order mark that is not UTF-8 (then *wrongMark is set).
QByteArray fileTextAsUtf8(const QByteArray& data, bool* wrongMark = nullptr);

} // namespace twsp::contacts
