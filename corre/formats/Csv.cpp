#include "Csv.h"

#include <QDate>
#include <QHash>
#include <QMap>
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
    Unknown, // not the style's: kept with its heading, see unknownColumnLine()
    // Thunderbird's birthday in three columns: `line` 1 year, 2 month, 3 day; parts that
    // make no date are kept as `keptAs`.
    BirthPart,
    GoogleDate,       // `name` is the property, "YYYY-MM-DD" or "--MM-DD"; else `keptAs`
    GoogleCategories, // labels joined by " ::: "
    GoogleGroup,      // a column of a numbered group ("E-mail 1 - Value"), see GoogleRow
};

struct Column {
    const char* heading;
    Target target;
    const char* name = nullptr;
    int line = 0;
    const char* defaultValue = nullptr; // Outlook's "not set" text, read as empty
    const char* keptAs = nullptr;       // Date: the vCard line for a text that is no date
    int streetLines = 3;                // StreetLine: the style's number of street columns
    bool readOnly = false;              // another name of a column; not written
};

const QList<Column>& outlookColumns() {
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

// Thunderbird's address-book export, in its column order.
const QList<Column>& thunderbirdColumns() {
    using T = Target;
    static const QList<Column> list{
        {"First Name", T::Property, "FirstName"},
        {"Last Name", T::Property, "LastName"},
        {"Display Name", T::Property, "FullName"},
        {"Nickname", T::Property, "NickName"},
        {"Primary Email", T::Property, "Email1Address"},
        {"Secondary Email", T::Property, "Email2Address"},
        {"Screen Name", T::Property, "IMAddress"},
        {"Work Phone", T::Property, "BusinessTelephoneNumber"},
        {"Home Phone", T::Property, "HomeTelephoneNumber"},
        {"Fax Number", T::Property, "OtherFaxNumber"},
        {"Pager Number", T::Property, "PagerNumber"},
        {"Mobile Number", T::Property, "MobileTelephoneNumber"},
        {"Home Address", T::StreetLine, "HomeAddress", 1, nullptr, nullptr, 2},
        {"Home Address 2", T::StreetLine, "HomeAddress", 2, nullptr, nullptr, 2},
        {"Home City", T::Property, "HomeAddressCity"},
        {"Home State", T::Property, "HomeAddressState"},
        {"Home ZipCode", T::Property, "HomeAddressPostalCode"},
        {"Home Country", T::Property, "HomeAddressCountry"},
        {"Work Address", T::StreetLine, "BusinessAddress", 1, nullptr, nullptr, 2},
        {"Work Address 2", T::StreetLine, "BusinessAddress", 2, nullptr, nullptr, 2},
        {"Work City", T::Property, "BusinessAddressCity"},
        {"Work State", T::Property, "BusinessAddressState"},
        {"Work ZipCode", T::Property, "BusinessAddressPostalCode"},
        {"Work Country", T::Property, "BusinessAddressCountry"},
        {"Job Title", T::Property, "JobTitle"},
        {"Department", T::Property, "Department"},
        {"Organization", T::Property, "CompanyName"},
        {"Web Page 1", T::Property, "WebPage"},
        {"Web Page 2", T::Property, "PersonalHomePage"},
        {"Birth Year", T::BirthPart, "Birthday", 1, nullptr, "X-THUNDERBIRD-BIRTH-YEAR"},
        {"Birth Month", T::BirthPart, "Birthday", 2, nullptr, "X-THUNDERBIRD-BIRTH-MONTH"},
        {"Birth Day", T::BirthPart, "Birthday", 3, nullptr, "X-THUNDERBIRD-BIRTH-DAY"},
        {"Custom 1", T::Property, "User1"},
        {"Custom 2", T::Property, "User2"},
        {"Custom 3", T::Property, "User3"},
        {"Custom 4", T::Property, "User4"},
        {"Notes", T::Property, "Body"},
    };
    return list;
}

// Google Contacts' export: the columns that are not numbered groups, in its order (the
// organisation's columns come after the groups of e-mails, phones and addresses), then
// the names that newer exports use for some of them.
const QList<Column>& googleColumns() {
    using T = Target;
    static const QList<Column> list{
        {"Name", T::Property, "FullName"},
        {"Given Name", T::Property, "FirstName"},
        {"Additional Name", T::Property, "MiddleName"},
        {"Family Name", T::Property, "LastName"},
        {"Name Prefix", T::Property, "Title"},
        {"Name Suffix", T::Property, "Suffix"},
        {"Initials", T::Property, "Initials"},
        {"Nickname", T::Property, "NickName"},
        {"File As", T::Property, "FileAs"},
        {"Birthday", T::GoogleDate, "Birthday", 0, nullptr, "BDAY"},
        {"Gender", T::Property, "Gender"},
        {"Billing Information", T::Property, "BillingInformation"},
        {"Mileage", T::Property, "Mileage"},
        {"Occupation", T::Property, "Profession"},
        {"Hobby", T::Property, "Hobby"},
        {"Language", T::Property, "Language"},
        {"Notes", T::Property, "Body"},
        {"Group Membership", T::GoogleCategories},
        {"Organization 1 - Name", T::Property, "CompanyName"},
        {"Organization 1 - Title", T::Property, "JobTitle"},
        {"Organization 1 - Department", T::Property, "Department"},
        {"Organization 1 - Location", T::Property, "OfficeLocation"},
        {"First Name", T::Property, "FirstName", 0, nullptr, nullptr, 3, true},
        {"Middle Name", T::Property, "MiddleName", 0, nullptr, nullptr, 3, true},
        {"Last Name", T::Property, "LastName", 0, nullptr, nullptr, 3, true},
        {"Organization Name", T::Property, "CompanyName", 0, nullptr, nullptr, 3, true},
        {"Organization Title", T::Property, "JobTitle", 0, nullptr, nullptr, 3, true},
        {"Organization Department", T::Property, "Department", 0, nullptr, nullptr, 3, true},
        {"Labels", T::GoogleCategories, nullptr, 0, nullptr, nullptr, 3, true},
    };
    return list;
}

const QList<Column>& styleColumns(CsvStyle style) {
    switch (style) {
    case CsvStyle::Google:
        return googleColumns();
    case CsvStyle::Thunderbird:
        return thunderbirdColumns();
    case CsvStyle::Outlook:
        break;
    }
    return outlookColumns();
}

// A column that says who the contact is or how to reach it: a name, an e-mail address
// or a telephone number.
bool isNameEmailOrPhone(const Column& column) {
    if (column.target != Target::Property)
        return false;
    const QString name = QLatin1String(column.name);
    static const QStringList names{"FullName", "Title",  "FirstName", "MiddleName",
                                   "LastName", "Suffix", "NickName"};
    return names.contains(name) || (name.startsWith("Email") && name.endsWith("Address")) ||
           name.endsWith("TelephoneNumber") || name.endsWith("FaxNumber") ||
           name == "PagerNumber" || name == "ISDNNumber" || name == "TelexNumber";
}

// The numbered groups of Google's export: "<Kind> <N> - <Field>".
enum GoogleKind { GoogleEmail, GooglePhone, GoogleAddress, GoogleWebsite, GoogleKinds };
const char* const kGoogleKindNames[GoogleKinds] = {"E-mail", "Phone", "Address", "Website"};
// Address fields in the order Google writes them; "Type" (older) and "Label" (newer)
// name the same field.
const char* const kGoogleAddressFields[] = {"Formatted", "Street",          "City",
                                            "PO Box",    "Region",          "Postal Code",
                                            "Country",   "Extended Address"};

struct GroupColumn {
    int kind = -1; // GoogleKind, or -1 when the heading is no group column
    int number = 0;
    QString field; // "label", "value" or an address field in lower case
};

GroupColumn googleGroupColumn(const QString& heading) {
    static const QRegularExpression pattern("^(E-mail|Phone|Address|Website) (\\d+) - (.+)$",
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = pattern.match(heading);
    if (!m.hasMatch())
        return {};
    GroupColumn g;
    for (int k = 0; k < GoogleKinds; ++k)
        if (m.captured(1).compare(QLatin1String(kGoogleKindNames[k]), Qt::CaseInsensitive) == 0)
            g.kind = k;
    g.number = m.captured(2).toInt();
    g.field = m.captured(3).toLower();
    if (g.field == "type")
        g.field = "label";
    bool known = g.field == "label";
    if (g.kind == GoogleAddress) {
        for (const char* f : kGoogleAddressFields)
            known = known || g.field == QString::fromLatin1(f).toLower();
    } else {
        known = known || g.field == "value";
    }
    return known && g.number > 0 ? g : GroupColumn{};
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

// A kept line's name, its parameters (as written, split at ';' outside quotes) and its
// (escaped) value; the name is empty when the line has no ':' outside quotes.
struct KeptLine {
    QString name;
    QStringList parameters;
    QString value;
};

KeptLine parseKeptLine(const QString& line) {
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
    return {parts.first(), parts.mid(1), line.mid(i + 1)};
}

// The (caret-decoded) value of a parameter of a kept line, or a null string.
QString parameterValue(const KeptLine& line, const QString& name) {
    const QString prefix = name + '=';
    for (const QString& param : line.parameters)
        if (param.startsWith(prefix, Qt::CaseInsensitive))
            return caretDecoded(param.mid(prefix.size()));
    return {};
}

QString caretEncoded(QString text) {
    return text.replace('^', "^^").replace('"', "^'").replace('\n', "^n");
}

// The heading and the (escaped) value of a kept line that unknownColumnLine() made;
// an empty heading for any other line.
std::pair<QString, QString> unknownColumnOf(const QString& line) {
    if (!line.startsWith("X-OUTLOOK-", Qt::CaseInsensitive))
        return {};
    const KeptLine kept = parseKeptLine(line);
    if (kept.name.isEmpty())
        return {};
    const QString heading = parameterValue(kept, kHeadingParameter);
    if (heading.isNull())
        return {};
    return {heading, kept.value};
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

// Google's numbered groups: each value goes to a slot of the store (an e-mail, phone,
// address or web page property) that its label picks; the label is kept when it is not
// the one written for that slot. A value without a free slot is kept as a vCard line
// ("EMAIL", "TEL", "ADR", "URL") with its label, and written back as a group of its own.
struct Slot {
    const char* property; // for addresses the block, "HomeAddress"
    const char* label;    // the label written for the slot and read into it
};

const QList<Slot>& googleSlots(int kind) {
    static const QList<Slot> table[GoogleKinds] = {
        {{"Email1Address", "Other"}, {"Email2Address", "Other"}, {"Email3Address", "Other"}},
        {{"MobileTelephoneNumber", "Mobile"},
         {"BusinessTelephoneNumber", "Work"},
         {"Business2TelephoneNumber", "Work"},
         {"HomeTelephoneNumber", "Home"},
         {"Home2TelephoneNumber", "Home"},
         {"PrimaryTelephoneNumber", "Main"},
         {"CompanyMainTelephoneNumber", "Company Main"},
         {"BusinessFaxNumber", "Work Fax"},
         {"HomeFaxNumber", "Home Fax"},
         {"OtherFaxNumber", "Other Fax"},
         {"PagerNumber", "Pager"},
         {"CarTelephoneNumber", "Car"},
         {"CallbackTelephoneNumber", "Callback"},
         {"AssistantTelephoneNumber", "Assistant"},
         {"RadioTelephoneNumber", "Radio"},
         {"TelexNumber", "Telex"},
         {"TTYTDDTelephoneNumber", "TTY/TDD"},
         {"ISDNNumber", "ISDN"},
         {"OtherTelephoneNumber", "Other"}},
        {{"HomeAddress", "Home"}, {"BusinessAddress", "Work"}, {"OtherAddress", "Other"}},
        {{"WebPage", "Work"}, {"PersonalHomePage", "Home Page"}},
    };
    return table[kind];
}

// Where a value goes when no slot has its label (or those that have it are taken).
QStringList googleFallbacks(int kind) {
    switch (kind) {
    case GoogleEmail:
        return {"Email1Address", "Email2Address", "Email3Address"};
    case GooglePhone:
        return {"OtherTelephoneNumber"};
    case GoogleAddress:
        return {"OtherAddress"};
    default:
        return {"WebPage", "PersonalHomePage"};
    }
}

const char* const kGoogleKeptNames[GoogleKinds] = {"EMAIL", "TEL", "ADR", "URL"};
const QString kLabelParameter = QStringLiteral("X-TWSP-LABEL");

QString labelKey(const QString& property) {
    return "X-TWSP-LABEL-" + property.toUpper();
}

bool slotTaken(const ContactRecord& record, int kind, const QString& property) {
    if (kind != GoogleAddress)
        return !record.value(property).isEmpty();
    for (const char* part :
         {"", "Street", "City", "State", "PostalCode", "Country", "PostOfficeBox"})
        if (!record.value(property + QLatin1String(part)).isEmpty())
            return true;
    return false;
}

// The slot for a label ("* " marks Google's primary value and picks no other slot), or
// "" when none is free.
QString pickSlot(const ContactRecord& record, int kind, const QString& label) {
    QString bare = label.trimmed();
    if (bare.startsWith('*'))
        bare = bare.mid(1).trimmed();
    for (const Slot& slot : googleSlots(kind))
        if (kind != GoogleEmail &&
            bare.compare(QLatin1String(slot.label), Qt::CaseInsensitive) == 0 &&
            !slotTaken(record, kind, QLatin1String(slot.property)))
            return QLatin1String(slot.property);
    for (const QString& property : googleFallbacks(kind))
        if (!slotTaken(record, kind, property))
            return property;
    return {};
}

QString defaultLabel(int kind, const QString& property) {
    for (const Slot& slot : googleSlots(kind))
        if (property == QLatin1String(slot.property))
            return QLatin1String(slot.label);
    return {};
}

// An address group's fields: PO box, extended address, street, city, region, postal
// code, country (vCard's ADR order), and the formatted address.
struct GoogleAddressValue {
    QString parts[7];
    QString formatted;
};

void applyGoogleValue(ContactRecord& record, int kind, const QString& label, const QString& value,
                      const GoogleAddressValue& address = {}) {
    const QString property = pickSlot(record, kind, label);
    if (property.isEmpty()) {
        const QString name = QLatin1String(kGoogleKeptNames[kind]);
        const QString parameter =
            label.isEmpty() ? QString() : ';' + kLabelParameter + "=\"" + caretEncoded(label) + '"';
        QString text;
        if (kind == GoogleAddress) {
            QStringList parts;
            for (const QString& p : address.parts)
                parts << escapeText(p);
            text = parts.join(';');
        } else {
            text = escapeText(value);
        }
        record.extraLines << name + parameter + ':' + text;
        return;
    }
    if (kind == GoogleAddress) {
        const QString street = address.parts[1].isEmpty() ? address.parts[2]
                               : address.parts[2].isEmpty()
                                   ? address.parts[1]
                                   : address.parts[2] + '\n' + address.parts[1];
        record.set(property + "PostOfficeBox", address.parts[0]);
        record.set(property + "Street", street);
        record.set(property + "City", address.parts[3]);
        record.set(property + "State", address.parts[4]);
        record.set(property + "PostalCode", address.parts[5]);
        record.set(property + "Country", address.parts[6]);
        record.set(property, address.formatted);
    } else {
        record.set(property, value);
    }
    if (label != defaultLabel(kind, property))
        setExtraValue(record, labelKey(property), label);
}

// One row's numbered groups, by kind and number, each a map of field to value.
using GoogleRow = QMap<std::pair<int, int>, QHash<QString, QString>>;

// Groups whose label marks Google's primary value ("* ") come first, so that the primary
// e-mail is Email1Address; the others follow in their order.
void applyGoogleGroups(const GoogleRow& groups, ContactRecord& record) {
    QList<GoogleRow::const_iterator> order;
    for (const bool primary : {true, false})
        for (auto it = groups.cbegin(); it != groups.cend(); ++it)
            if (it->value("label").trimmed().startsWith('*') == primary)
                order << it;
    for (const auto& it : order) {
        const int kind = it.key().first;
        const QHash<QString, QString>& fields = *it;
        const QString label = fields.value("label");
        if (kind == GoogleAddress) {
            GoogleAddressValue address;
            const char* fieldOf[7] = {"po box", "extended address", "street", "city",
                                      "region", "postal code",      "country"};
            bool any = false;
            for (int i = 0; i < 7; ++i) {
                address.parts[i] = fields.value(QLatin1String(fieldOf[i]));
                any = any || !address.parts[i].isEmpty();
            }
            address.formatted = fields.value("formatted");
            if (any || !address.formatted.isEmpty())
                applyGoogleValue(record, kind, label, {}, address);
            continue;
        }
        // Several values of one label share a cell, joined by " ::: ".
        for (const QString& value : fields.value("value").split(" ::: "))
            if (!value.trimmed().isEmpty())
                applyGoogleValue(record, kind, label, value.trimmed());
    }
}

QString googleDateText(const QString& date) {
    const QDate d = QDate::fromString(date, Qt::ISODate);
    if (!d.isValid())
        return date;
    return d.year() == kNoYear ? d.toString("--MM-dd") : d.toString(Qt::ISODate);
}

// Google's built-in group of every contact: not a category of its own.
const QString kMyContacts = QStringLiteral("* myContacts");

// What a row's columns give together: street lines, birthday parts, Google's groups.
struct RowParts {
    QStringList streets[3][3];
    QString birth[3]; // year, month, day
    GoogleRow groups;
};

void applyValue(const Column& column, const QString& heading, const QString& value,
                ContactRecord& record, RowParts& parts) {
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
        parts.streets[block][column.line - 1] << value;
        break;
    }
    case Target::BirthPart:
        parts.birth[column.line - 1] = value.trimmed();
        break;
    case Target::GoogleDate:
        if (const QString date = dateFromVCard(value); !date.isEmpty())
            record.set(column.name, date);
        else
            setExtraValue(record, column.keptAs, value);
        break;
    case Target::GoogleCategories: {
        QStringList items;
        for (const QString& item : value.split(" ::: "))
            if (!item.trimmed().isEmpty() && item.trimmed() != kMyContacts)
                items << item.trimmed();
        record.set("Categories", items.join(", "));
        break;
    }
    case Target::GoogleGroup:
        break; // collected by readCsv()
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

// Thunderbird's birthday: month and day make a date (without a year one in 1604, as
// address books keep it); parts that make none are kept as they are.
void applyBirthParts(const QString (&birth)[3], ContactRecord& record) {
    if (birth[0].isEmpty() && birth[1].isEmpty() && birth[2].isEmpty())
        return;
    bool yearOk = true, monthOk = false, dayOk = false;
    const int year = birth[0].isEmpty() ? kNoYear : birth[0].toInt(&yearOk);
    const QDate date(year, birth[1].toInt(&monthOk), birth[2].toInt(&dayOk));
    if (yearOk && monthOk && dayOk && date.isValid()) {
        record.set("Birthday", date.toString(Qt::ISODate));
        return;
    }
    for (const Column& c : thunderbirdColumns())
        if (c.target == Target::BirthPart)
            setExtraValue(record, c.keptAs, birth[c.line - 1]);
}

} // namespace

const QStringList& outlookCsvHeadings() {
    static const QStringList headings = [] {
        QStringList h;
        for (const Column& c : outlookColumns())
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
    QStringList headings;
    for (const QByteArray& field : rows.first().fields) {
        QString heading = fieldText(field).trimmed();
        if (const QString removed = removeControlCharacters(heading); !removed.isEmpty())
            result.warnings.append(
                {rows.first().line,
                 controlCharactersRemoved(QString("the heading \"%1\"").arg(heading), removed)});
        headings << heading;
    }
    // Each column of the file: its heading and, when the style knows it, its column.
    const Column unknownColumn{"", Target::Unknown};
    const Column groupColumn{"", Target::GoogleGroup};
    struct FileColumn {
        QString heading;
        const Column* column;
        GroupColumn group;
    };
    const auto columnsIn = [&](CsvStyle style, int& known, bool& identifying) {
        QList<FileColumn> columns;
        known = 0;
        identifying = false;
        for (const QString& heading : headings) {
            FileColumn fc{heading, &unknownColumn, {}};
            for (const Column& c : styleColumns(style))
                if (heading.compare(QLatin1String(c.heading), Qt::CaseInsensitive) == 0) {
                    fc.column = &c;
                    identifying = identifying || isNameEmailOrPhone(c);
                    break;
                }
            if (style == CsvStyle::Google && fc.column == &unknownColumn) {
                fc.group = googleGroupColumn(heading);
                if (fc.group.kind >= 0) {
                    fc.column = &groupColumn;
                    identifying =
                        identifying || fc.group.kind == GoogleEmail || fc.group.kind == GooglePhone;
                }
            }
            if (fc.column != &unknownColumn &&
                !(style == CsvStyle::Google && heading.compare("Name", Qt::CaseInsensitive) == 0))
                ++known;
            columns.append(fc);
        }
        return columns;
    };
    // The style: of those that know a name, e-mail or phone heading of the file, the one
    // that knows most of its headings (on a tie the first in CsvStyle's order: a heading
    // that several styles share maps alike in each). Google's "Name" counts for none: too
    // many other files have it.
    QList<FileColumn> fileColumns;
    int best = -1;
    for (const CsvStyle style : {CsvStyle::Outlook, CsvStyle::Google, CsvStyle::Thunderbird}) {
        int known = 0;
        bool identifying = false;
        QList<FileColumn> columns = columnsIn(style, known, identifying);
        if (identifying && known > 0 && known > best) {
            best = known;
            fileColumns = std::move(columns);
        }
    }
    if (best < 0) {
        result.warnings.clear();
        result.fileError = "not a contacts CSV file of Outlook, Google Contacts or Thunderbird "
                           "(the first row has none of their name, e-mail or phone headings)";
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
        RowParts parts;
        QList<ParseProblem> changes;
        bool any = false;
        for (qsizetype i = 0; i < row.fields.size(); ++i) {
            QString value = fieldText(row.fields[i]);
            const FileColumn& column = fileColumns[i];
            if (const QString removed = removeControlCharacters(value); !removed.isEmpty())
                changes.append(
                    {row.line,
                     controlCharactersRemoved(
                         QString("the value in the column \"%1\"").arg(column.heading), removed)});
            any = any || !value.trimmed().isEmpty();
            if (column.group.kind >= 0)
                parts.groups[{column.group.kind, column.group.number}][column.group.field] = value;
            else if (!column.heading.isEmpty())
                applyValue(*column.column, column.heading, value, record, parts);
        }
        if (!any)
            continue; // a row of empty values is no contact
        const char* blocks[] = {"BusinessAddress", "HomeAddress", "OtherAddress"};
        for (int b = 0; b < 3; ++b) {
            QStringList lines;
            for (const QStringList& l : parts.streets[b])
                lines << l;
            if (!lines.isEmpty())
                record.set(QString(blocks[b]) + "Street", lines.join('\n'));
        }
        applyGoogleGroups(parts.groups, record);
        applyBirthParts(parts.birth, record);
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
        if (column.line < column.streetLines)
            return lines.value(column.line - 1);
        return lines.mid(column.line - 1).join('\n');
    }
    case Target::BirthPart: {
        const QDate d = QDate::fromString(r.value(column.name), Qt::ISODate);
        if (!d.isValid())
            return extraValue(r, column.keptAs);
        if (column.line == 1)
            return d.year() == kNoYear ? QString() : QString::number(d.year());
        return QString::number(column.line == 2 ? d.month() : d.day());
    }
    case Target::GoogleDate:
        if (!r.value(column.name).isEmpty())
            return googleDateText(r.value(column.name));
        return extraValue(r, column.keptAs);
    case Target::GoogleCategories: {
        QStringList items{kMyContacts};
        for (const QString& c : r.value("Categories").split(',', Qt::SkipEmptyParts))
            items << c.trimmed();
        return items.join(" ::: ");
    }
    case Target::GoogleGroup:
        break;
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

// One value of a numbered group: its label and its fields ("value", or an address's).
struct GoogleValue {
    QString label;
    QHash<QString, QString> fields;
};

// Splits a structured vCard value at the ';' that are not escaped, and unescapes each part.
QStringList structuredParts(const QString& value) {
    QStringList parts{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == '\\' && i + 1 < value.size()) {
            parts.last() += value.mid(i, 2);
            ++i;
        } else if (value.at(i) == ';') {
            parts << QString();
        } else {
            parts.last() += value.at(i);
        }
    }
    for (QString& p : parts)
        p = unescapeText(p);
    return parts;
}

// A record's values of one kind of group: its slots in their order, then its kept lines.
QList<GoogleValue> googleValues(const ContactRecord& r, int kind) {
    QList<GoogleValue> values;
    for (const Slot& slot : googleSlots(kind)) {
        const QString property = QLatin1String(slot.property);
        if (!slotTaken(r, kind, property))
            continue;
        GoogleValue v;
        v.label = rawExtraValue(r, labelKey(property)).isEmpty()
                      ? QString(slot.label)
                      : extraValue(r, labelKey(property));
        if (kind == GoogleAddress) {
            v.fields = {{"formatted", r.value(property)},
                        {"street", r.value(property + "Street")},
                        {"city", r.value(property + "City")},
                        {"po box", r.value(property + "PostOfficeBox")},
                        {"region", r.value(property + "State")},
                        {"postal code", r.value(property + "PostalCode")},
                        {"country", r.value(property + "Country")}};
        } else {
            v.fields = {{"value", r.value(property)}};
        }
        values << v;
    }
    for (const QString& line : r.extraLines) {
        const KeptLine kept = parseKeptLine(line);
        if (kept.name.compare(QLatin1String(kGoogleKeptNames[kind]), Qt::CaseInsensitive) != 0)
            continue;
        GoogleValue v;
        v.label = parameterValue(kept, kLabelParameter);
        if (kind == GoogleAddress) {
            const QStringList p = structuredParts(kept.value);
            v.fields = {{"po box", p.value(0)}, {"extended address", p.value(1)},
                        {"street", p.value(2)}, {"city", p.value(3)},
                        {"region", p.value(4)}, {"postal code", p.value(5)},
                        {"country", p.value(6)}};
        } else {
            v.fields = {{"value", unescapeText(kept.value)}};
        }
        values << v;
    }
    return values;
}

QStringList googleGroupFields(int kind) {
    if (kind != GoogleAddress)
        return {"Value"};
    QStringList fields;
    for (const char* f : kGoogleAddressFields)
        fields << QLatin1String(f);
    return fields;
}

} // namespace

QByteArray writeCsv(const QList<ContactRecord>& records, CsvStyle style) {
    QByteArray out = "\xEF\xBB\xBF";
    const auto writeRow = [&](const QStringList& values) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i)
                out += ',';
            out += quoted(values[i]);
        }
        out += "\r\n";
    };
    // After the style's columns, those of other programs that the records were read
    // with, in the order they first appear.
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
    // The style's columns in its order; Google's numbered groups (kind, number) as many
    // as the records need, at least one of each, before the organisation's columns (and
    // the web pages after them).
    struct OutColumn {
        const Column* column = nullptr;
        int kind = -1, number = 0;
        QString field; // a group's: "Type" or one of googleGroupFields()
    };
    QList<OutColumn> layout;
    QStringList headings;
    QList<QList<GoogleValue>> groupValues[GoogleKinds];
    int groupCount[GoogleKinds] = {1, 1, 1, 1};
    if (style == CsvStyle::Google)
        for (int kind = 0; kind < GoogleKinds; ++kind)
            for (const ContactRecord& r : records) {
                groupValues[kind] << googleValues(r, kind);
                groupCount[kind] = std::max(groupCount[kind], int(groupValues[kind].last().size()));
            }
    const auto addGroups = [&](int kind) {
        for (int n = 1; n <= groupCount[kind]; ++n)
            for (const QString& field : QStringList{"Type"} + googleGroupFields(kind)) {
                layout.append({nullptr, kind, n, field});
                headings << QString("%1 %2 - %3")
                                .arg(QLatin1String(kGoogleKindNames[kind]))
                                .arg(n)
                                .arg(field);
            }
    };
    bool groupsAdded = false;
    for (const Column& c : styleColumns(style)) {
        if (c.readOnly)
            continue;
        if (style == CsvStyle::Google && !groupsAdded &&
            QLatin1String(c.heading).startsWith(QLatin1String("Organization"))) {
            for (const int kind : {GoogleEmail, GooglePhone, GoogleAddress})
                addGroups(kind);
            groupsAdded = true;
        }
        layout.append({&c, -1, 0, {}});
        headings << QLatin1String(c.heading);
    }
    if (style == CsvStyle::Google)
        addGroups(GoogleWebsite);
    // A column of another program whose heading the style has too (Google's "Sensitivity"
    // written in Outlook's style) fills that column where the contact leaves it empty,
    // instead of repeating the heading.
    QHash<QString, qsizetype> headingAt;
    for (qsizetype h = 0; h < headings.size(); ++h)
        headingAt.insert(headings[h].toLower(), h);
    QHash<qsizetype, QString> sharedHeadings; // layout index -> heading of the records
    QStringList otherHeadings;
    for (const QString& heading : unknownHeadings) {
        const qsizetype at = headingAt.value(heading.toLower(), -1);
        if (at >= 0 && !sharedHeadings.contains(at))
            sharedHeadings.insert(at, heading);
        else
            otherHeadings << heading;
    }
    unknownHeadings = otherHeadings;
    writeRow(headings + unknownHeadings);
    for (qsizetype i = 0; i < records.size(); ++i) {
        QStringList values;
        for (const OutColumn& c : layout) {
            if (c.column) {
                values << columnValue(*c.column, records[i]);
            } else {
                const GoogleValue v = groupValues[c.kind][i].value(c.number - 1);
                values << (c.field == "Type" ? v.label : v.fields.value(c.field.toLower()));
            }
            if (values.last().isEmpty() && sharedHeadings.contains(values.size() - 1))
                values.last() = unknownValues[i].value(sharedHeadings.value(values.size() - 1));
        }
        for (const QString& heading : unknownHeadings)
            values << unknownValues[i].value(heading);
        for (QString& v : values)
            v.replace("\n", "\r\n"); // Outlook's line breaks inside a value
        writeRow(values);
    }
    return out;
}

const QStringList& csvStyleNames() {
    static const QStringList names{"outlook", "google", "thunderbird"};
    return names;
}

bool csvStyleFromName(const QString& name, CsvStyle& style) {
    const qsizetype i = csvStyleNames().indexOf(name.toLower());
    if (i < 0)
        return false;
    style = CsvStyle(i);
    return true;
}

} // namespace twsp::contacts
