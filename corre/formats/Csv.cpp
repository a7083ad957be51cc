#include "Csv.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <csv.h>

namespace twsp::contacts {

namespace {

// How a heading's value reaches the record.
enum class Target {
    Property,    // `name` is the contact property
    StreetLine,  // `name` is the address block, `line` the street line (1-3)
    Date,        // `name` is the property; a text that is no date is kept as `keptAs`
    Sensitivity, // `name` is the property, the value is the level's name
    Categories,
    Extra,   // kept as "X-OUTLOOK-<KEY>:value"
    Unknown, // not Outlook's: kept with its heading, see unknownColumnLine()
};

struct Column {
    const char* heading;
    Target target;
    const char* name = nullptr;
    int line = 0;
    const char* defaultValue = nullptr; // Outlook's "not set" text, read as empty
    const char* keptAs = nullptr;       // Date: the vCard line for a text that is no date
};

const QList<Column>& columns() {
    using T = Target;
    static const QList<Column> list{
        {"Title", T::Property, "Title"},
        {"First Name", T::Property, "FirstName"},
        {"Middle Name", T::Property, "MiddleName"},
        {"Last Name", T::Property, "LastName"},
        {"Suffix", T::Property, "Suffix"},
        {"Company", T::Property, "CompanyName"},
        {"Department", T::Property, "Department"},
        {"Job Title", T::Property, "JobTitle"},
        {"Business Street", T::StreetLine, "BusinessAddress", 1},
        {"Business Street 2", T::StreetLine, "BusinessAddress", 2},
        {"Business Street 3", T::StreetLine, "BusinessAddress", 3},
        {"Business City", T::Property, "BusinessAddressCity"},
        {"Business State", T::Property, "BusinessAddressState"},
        {"Business Postal Code", T::Property, "BusinessAddressPostalCode"},
        {"Business Country/Region", T::Property, "BusinessAddressCountry"},
        {"Home Street", T::StreetLine, "HomeAddress", 1},
        {"Home Street 2", T::StreetLine, "HomeAddress", 2},
        {"Home Street 3", T::StreetLine, "HomeAddress", 3},
        {"Home City", T::Property, "HomeAddressCity"},
        {"Home State", T::Property, "HomeAddressState"},
        {"Home Postal Code", T::Property, "HomeAddressPostalCode"},
        {"Home Country/Region", T::Property, "HomeAddressCountry"},
        {"Other Street", T::StreetLine, "OtherAddress", 1},
        {"Other Street 2", T::StreetLine, "OtherAddress", 2},
        {"Other Street 3", T::StreetLine, "OtherAddress", 3},
        {"Other City", T::Property, "OtherAddressCity"},
        {"Other State", T::Property, "OtherAddressState"},
        {"Other Postal Code", T::Property, "OtherAddressPostalCode"},
        {"Other Country/Region", T::Property, "OtherAddressCountry"},
        {"Assistant's Phone", T::Property, "AssistantTelephoneNumber"},
        {"Business Fax", T::Property, "BusinessFaxNumber"},
        {"Business Phone", T::Property, "BusinessTelephoneNumber"},
        {"Business Phone 2", T::Property, "Business2TelephoneNumber"},
        {"Callback", T::Property, "CallbackTelephoneNumber"},
        {"Car Phone", T::Property, "CarTelephoneNumber"},
        {"Company Main Phone", T::Property, "CompanyMainTelephoneNumber"},
        {"Home Fax", T::Property, "HomeFaxNumber"},
        {"Home Phone", T::Property, "HomeTelephoneNumber"},
        {"Home Phone 2", T::Property, "Home2TelephoneNumber"},
        {"ISDN", T::Property, "ISDNNumber"},
        {"Mobile Phone", T::Property, "MobileTelephoneNumber"},
        {"Other Fax", T::Property, "OtherFaxNumber"},
        {"Other Phone", T::Property, "OtherTelephoneNumber"},
        {"Pager", T::Property, "PagerNumber"},
        {"Primary Phone", T::Property, "PrimaryTelephoneNumber"},
        {"Radio Phone", T::Property, "RadioTelephoneNumber"},
        {"TTY/TDD Phone", T::Property, "TTYTDDTelephoneNumber"},
        {"Telex", T::Property, "TelexNumber"},
        {"Account", T::Property, "Account"},
        {"Anniversary", T::Date, "Anniversary", 0, "0/0/00", "X-ANNIVERSARY"},
        {"Assistant's Name", T::Property, "AssistantName"},
        {"Billing Information", T::Property, "BillingInformation"},
        {"Birthday", T::Date, "Birthday", 0, "0/0/00", "BDAY"},
        {"Business Address PO Box", T::Property, "BusinessAddressPostOfficeBox"},
        {"Categories", T::Categories},
        {"Children", T::Property, "Children"},
        {"Directory Server", T::Extra},
        {"E-mail Address", T::Property, "Email1Address"},
        {"E-mail Type", T::Extra, nullptr, 0, "SMTP"},
        {"E-mail Display Name", T::Property, "Email1DisplayName"},
        {"E-mail 2 Address", T::Property, "Email2Address"},
        {"E-mail 2 Type", T::Extra, nullptr, 0, "SMTP"},
        {"E-mail 2 Display Name", T::Property, "Email2DisplayName"},
        {"E-mail 3 Address", T::Property, "Email3Address"},
        {"E-mail 3 Type", T::Extra, nullptr, 0, "SMTP"},
        {"E-mail 3 Display Name", T::Property, "Email3DisplayName"},
        {"Gender", T::Property, "Gender", 0, "Unspecified"},
        {"Government ID Number", T::Property, "GovernmentIDNumber"},
        {"Hobby", T::Property, "Hobby"},
        {"Home Address PO Box", T::Property, "HomeAddressPostOfficeBox"},
        {"Initials", T::Property, "Initials"},
        {"Internet Free Busy", T::Extra},
        {"Keywords", T::Extra},
        {"Language", T::Property, "Language"},
        {"Location", T::Extra},
        {"Manager's Name", T::Property, "ManagerName"},
        {"Mileage", T::Property, "Mileage"},
        {"Notes", T::Property, "Body"},
        {"Office Location", T::Property, "OfficeLocation"},
        {"Organizational ID Number", T::Property, "OrganizationalIDNumber"},
        {"Other Address PO Box", T::Property, "OtherAddressPostOfficeBox"},
        {"Priority", T::Extra, nullptr, 0, "Normal"},
        {"Private", T::Extra, nullptr, 0, "False"},
        {"Profession", T::Property, "Profession"},
        {"Referred By", T::Property, "ReferredBy"},
        {"Sensitivity", T::Sensitivity, "Sensitivity", 0, "Normal"},
        {"Spouse", T::Property, "Spouse"},
        {"User 1", T::Property, "User1"},
        {"User 2", T::Property, "User2"},
        {"User 3", T::Property, "User3"},
        {"User 4", T::Property, "User4"},
        {"Web Page", T::Property, "WebPage"},
        // Not in Outlook's own export, but in other programs' and read by Outlook.
        {"Nickname", T::Property, "NickName"},
    };
    return list;
}

QString extraKey(const QString& heading) {
    QString key = heading.toUpper();
    key.remove('\'');
    static const QRegularExpression marks("[^A-Z0-9]+");
    key.replace(marks, "-");
    while (key.startsWith('-'))
        key.remove(0, 1);
    while (key.endsWith('-'))
        key.chop(1);
    return "X-OUTLOOK-" + key;
}

// A column that Outlook's export does not have is kept as
// "X-OUTLOOK-<KEY>;X-TWSP-HEADING="<heading>":value": the key alone may be the same for
// several headings ("Custom Field", "Custom-Field", any two headings in another script),
// the parameter holds the heading exactly, for the CSV export to write it back. The
// heading is a quoted parameter value with the caret escapes of RFC 6868: "^^" for "^",
// "^'" for a double quote, "^n" for a line break.
const QString kHeadingParameter = QStringLiteral("X-TWSP-HEADING");

QString unknownColumnLine(const QString& heading) {
    QString key = extraKey(heading);
    if (key.endsWith('-'))
        key += "COLUMN"; // no letter or digit of A-Z and 0-9 in the heading
    QString encoded = heading;
    encoded.replace('^', "^^").replace('"', "^'").replace('\n', "^n");
    return key + ';' + kHeadingParameter + "=\"" + encoded + "\":";
}

QString caretDecoded(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (text.at(i) == '^' && (next == '^' || next == '\'' || next == 'n')) {
            out += next == 'n' ? QChar('\n') : next == '\'' ? QChar('"') : QChar('^');
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

// The heading and the (escaped) value of a kept line that unknownColumnLine() made;
// an empty heading for any other line.
std::pair<QString, QString> unknownColumnOf(const QString& line) {
    if (!line.startsWith("X-OUTLOOK-", Qt::CaseInsensitive))
        return {};
    // Name and parameters end at the first ':' outside quotes; parameters are split at
    // ';' outside quotes.
    QStringList parts{QString()};
    bool quoted = false;
    qsizetype i = 0;
    for (; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ':')
            break;
        else if (!quoted && c == ';')
            parts << QString();
        else
            parts.last() += c;
    }
    if (i == line.size())
        return {};
    const QString prefix = kHeadingParameter + '=';
    for (const QString& param : parts.mid(1))
        if (param.startsWith(prefix, Qt::CaseInsensitive))
            return {caretDecoded(param.mid(prefix.size())), line.mid(i + 1)};
    return {};
}

struct Row {
    int line = 0;
    QList<QByteArray> fields;
};

// Collects libcsv's fields and rows, remembering the line each row starts on.
struct RowCollector {
    QList<Row> rows;
    QList<QByteArray> fields;
    int currentLine = 0;
    int rowLine = 0;
    bool rowPending = true; // the next non-blank line starts a row

    static void onField(void* s, size_t length, void* self) {
        auto* c = static_cast<RowCollector*>(self);
        c->fields << QByteArray(s ? static_cast<const char*>(s) : "", qsizetype(length));
    }
    static void onRow(int, void* self) {
        auto* c = static_cast<RowCollector*>(self);
        c->rows.append({c->rowLine, c->fields});
        c->fields.clear();
        c->rowPending = true;
    }
};

// Blanks that libcsv skips before and after a field (so that `"Name" ,` is read as a
// quoted field, as many CSV writers put it); a quoted value keeps its own blanks. A tab
// is a blank only where it does not separate the fields.
int isBlankOrTab(unsigned char c) {
    return c == ' ' || c == '\t';
}
int isBlank(unsigned char c) {
    return c == ' ';
}

void startParser(csv_parser& parser, unsigned char delimiter) {
    csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
    csv_set_delim(&parser, delimiter);
    csv_set_space_func(&parser, delimiter == '\t' ? isBlank : isBlankOrTab);
}

unsigned char detectDelimiter(const QByteArray& data) {
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    for (const char c : data) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted && c == ',')
            ++counts[0];
        else if (!quoted && c == ';')
            ++counts[1];
        else if (!quoted && c == '\t')
            ++counts[2];
    }
    if (counts[1] > counts[0] && counts[1] >= counts[2])
        return ';';
    if (counts[2] > counts[0])
        return '\t';
    return ',';
}

QList<Row> parseRows(const QByteArray& data, QList<ParseProblem>& problems) {
    RowCollector collector;
    csv_parser parser;
    const unsigned char delimiter = detectDelimiter(data);
    startParser(parser, delimiter);
    qsizetype pos = 0;
    int line = 0;
    while (pos < data.size()) {
        // One physical line at a time, so that each row knows where it starts.
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' &&
               !(data[end] == '\r' && (end + 1 == data.size() || data[end + 1] != '\n')))
            ++end;
        end = std::min(end + 1, data.size());
        const QByteArray chunk = data.mid(pos, end - pos);
        pos = end;
        collector.currentLine = ++line;
        if (collector.rowPending && !chunk.trimmed().isEmpty()) {
            collector.rowLine = line;
            collector.rowPending = false;
        }
        const size_t used = csv_parse(&parser, chunk.constData(), size_t(chunk.size()),
                                      RowCollector::onField, RowCollector::onRow, &collector);
        if (used != size_t(chunk.size())) {
            problems.append({collector.rowLine, "a quote in the row is not where CSV allows one"});
            csv_free(&parser);
            startParser(parser, delimiter);
            collector.fields.clear();
            collector.rowPending = true;
        }
    }
    if (csv_fini(&parser, RowCollector::onField, RowCollector::onRow, &collector) != 0)
        problems.append({collector.rowLine, "a quoted value is not closed before the end of "
                                            "the file"});
    csv_free(&parser);
    return collector.rows;
}

QString fieldText(const QByteArray& bytes) {
    return normalizeNewlines(QString::fromUtf8(bytes));
}

void applyValue(const Column& column, const QString& heading, const QString& value,
                ContactRecord& record, QStringList streets[3][3]) {
    if (value.isEmpty() || (column.defaultValue && value == QLatin1String(column.defaultValue)))
        return;
    switch (column.target) {
    case Target::Property:
        record.set(column.name, value);
        break;
    case Target::StreetLine: {
        const int block = QString(column.name) == "BusinessAddress" ? 0
                          : QString(column.name) == "HomeAddress"   ? 1
                                                                    : 2;
        streets[block][column.line - 1] << value;
        break;
    }
    case Target::Date:
        if (const QString date = dateFromCsv(value); !date.isEmpty())
            record.set(column.name, date);
        else
            setExtraValue(record, column.keptAs, value);
        break;
    case Target::Sensitivity:
        if (const QString level = sensitivityFromName(value); !level.isEmpty())
            record.set(column.name, level);
        else
            setExtraValue(record, extraKey(heading), value);
        break;
    case Target::Categories: {
        QStringList items;
        static const QRegularExpression separators("[;,]");
        for (const QString& item : value.split(separators))
            if (!item.trimmed().isEmpty())
                items << item.trimmed();
        record.set("Categories", items.join(", "));
        break;
    }
    case Target::Extra:
        setExtraValue(record, extraKey(heading), value);
        break;
    case Target::Unknown:
        record.extraLines << unknownColumnLine(heading) + escapeText(value);
        break;
    }
}

} // namespace

const QStringList& outlookCsvHeadings() {
    static const QStringList headings = [] {
        QStringList h;
        for (const Column& c : columns())
            h << QLatin1String(c.heading);
        return h;
    }();
    return headings;
}

ParseResult readCsv(const QByteArray& input) {
    ParseResult result;
    bool wrongMark = false;
    const QByteArray data = fileTextAsUtf8(input, &wrongMark);
    if (data.contains('\0')) {
        result.fileError = "not a text file";
        return result;
    }
    if (wrongMark)
        result.warnings.append({1, "the file starts with the byte-order mark of UTF-8 but its "
                                   "text is not UTF-8; it was read as Windows-1252"});
    QList<ParseProblem> problems;
    const QList<Row> rows = parseRows(data, problems);
    // A problem before the first row that was read is the heading row's own: the next
    // row holds a contact, never the headings.
    if (!problems.isEmpty() && (rows.isEmpty() || problems.first().line <= rows.first().line)) {
        result.fileError = QString("the heading row (line %1) cannot be read: %2")
                               .arg(problems.first().line)
                               .arg(problems.first().reason);
        return result;
    }
    if (rows.isEmpty()) {
        result.fileError = "no heading row (the file is empty)";
        return result;
    }
    // Each column of the file: its heading and, when Outlook knows it, its column.
    const Column unknownColumn{"", Target::Unknown};
    QList<QPair<QString, const Column*>> fileColumns;
    int known = 0;
    for (const QByteArray& field : rows.first().fields) {
        QString heading = fieldText(field).trimmed();
        if (const QString removed = removeControlCharacters(heading); !removed.isEmpty())
            result.warnings.append(
                {rows.first().line,
                 controlCharactersRemoved(QString("the heading \"%1\"").arg(heading), removed)});
        const Column* match = &unknownColumn;
        for (const Column& c : columns())
            if (heading.compare(QLatin1String(c.heading), Qt::CaseInsensitive) == 0) {
                match = &c;
                ++known;
            }
        fileColumns.append({heading, match});
    }
    if (known == 0) {
        result.warnings.clear();
        result.fileError = "not an Outlook contacts CSV file (no known column heading in "
                           "the first row)";
        return result;
    }
    result.problems = problems;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        if (row.fields.size() > fileColumns.size()) {
            result.problems.append({row.line, QString("the row has %1 values but the heading "
                                                      "row names %2 columns")
                                                  .arg(row.fields.size())
                                                  .arg(fileColumns.size())});
            continue;
        }
        ContactRecord record;
        record.line = row.line;
        QStringList streets[3][3];
        QList<ParseProblem> changes;
        bool any = false;
        for (qsizetype i = 0; i < row.fields.size(); ++i) {
            QString value = fieldText(row.fields[i]);
            if (const QString removed = removeControlCharacters(value); !removed.isEmpty())
                changes.append(
                    {row.line,
                     controlCharactersRemoved(
                         QString("the value in the column \"%1\"").arg(fileColumns[i].first),
                         removed)});
            any = any || !value.trimmed().isEmpty();
            if (!fileColumns[i].first.isEmpty())
                applyValue(*fileColumns[i].second, fileColumns[i].first, value, record, streets);
        }
        if (!any)
            continue; // a row of empty values is no contact
        const char* blocks[] = {"BusinessAddress", "HomeAddress", "OtherAddress"};
        for (int b = 0; b < 3; ++b) {
            QStringList lines;
            for (const QStringList& l : streets[b])
                lines << l;
            record.set(QString(blocks[b]) + "Street", lines.join('\n'));
        }
        completeDerivedFields(record);
        result.records.append(record);
        result.warnings += changes;
    }
    std::sort(result.problems.begin(), result.problems.end(),
              [](const ParseProblem& a, const ParseProblem& b) { return a.line < b.line; });
    return result;
}

namespace {

QByteArray quoted(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out(qsizetype(csv_write(nullptr, 0, utf8.constData(), size_t(utf8.size()))), '\0');
    csv_write(out.data(), size_t(out.size()), utf8.constData(), size_t(utf8.size()));
    return out;
}

QString columnValue(const Column& column, const ContactRecord& r) {
    switch (column.target) {
    case Target::Property:
        return r.value(column.name);
    case Target::StreetLine: {
        const QStringList lines = r.value(QString(column.name) + "Street").split('\n');
        if (column.line < 3)
            return lines.value(column.line - 1);
        return lines.mid(2).join('\n');
    }
    case Target::Date:
        if (!r.value(column.name).isEmpty())
            return dateToCsv(r.value(column.name));
        return extraValue(r, column.keptAs);
    case Target::Sensitivity:
        if (!r.value(column.name).isEmpty())
            return sensitivityName(r.value(column.name));
        return extraValue(r, extraKey(QLatin1String(column.heading)));
    case Target::Categories: {
        QStringList items;
        for (const QString& c : r.value("Categories").split(',', Qt::SkipEmptyParts))
            items << c.trimmed();
        return items.join(';');
    }
    case Target::Extra:
        return extraValue(r, extraKey(QLatin1String(column.heading)));
    case Target::Unknown:
        break; // written by writeCsv() from the record's own headings
    }
    return {};
}

} // namespace

QByteArray writeCsv(const QList<ContactRecord>& records) {
    QByteArray out = "\xEF\xBB\xBF";
    const auto writeRow = [&](const QStringList& values) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i)
                out += ',';
            out += quoted(values[i]);
        }
        out += "\r\n";
    };
    // After Outlook's columns, those of other programs that the records were read with,
    // in the order they first appear.
    QStringList unknownHeadings;
    QSet<QString> seen;
    QList<QHash<QString, QString>> unknownValues; // per record: heading -> value
    for (const ContactRecord& r : records) {
        QHash<QString, QString>& values = unknownValues.emplaceBack();
        for (const QString& line : r.extraLines) {
            const auto [heading, value] = unknownColumnOf(line);
            if (heading.isEmpty() || values.contains(heading))
                continue;
            values.insert(heading, unescapeText(value));
            if (!seen.contains(heading)) {
                seen.insert(heading);
                unknownHeadings << heading;
            }
        }
    }
    writeRow(outlookCsvHeadings() + unknownHeadings);
    for (qsizetype i = 0; i < records.size(); ++i) {
        QStringList values;
        for (const Column& c : columns())
            values << columnValue(c, records[i]);
        for (const QString& heading : unknownHeadings)
            values << unknownValues[i].value(heading);
        for (QString& v : values)
            v.replace("\n", "\r\n"); // Outlook's line breaks inside a value
        writeRow(values);
    }
    return out;
}

} // namespace twsp::contacts
