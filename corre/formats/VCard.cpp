#include "VCard.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <optional>

namespace twsp::contacts {

namespace {

enum class Version { V21, V30, V40 };

// A bad card: the line it was found on and why. Thrown inside the reader only.
struct CardError {
    int line;
    QString reason;
    // Set when only the line's value cannot be read: the card is read without the line.
    QString unreadableValueOf = {};
};

struct PhysicalLine {
    int number;
    QByteArray text;
    // The card that a vCard 2.1 AGENT line holds in the lines after it, from its BEGIN to
    // its END line, each ended by CRLF.
    QByteArray embedded = {};
};

struct Param {
    QString name; // upper case
    QStringList values;
};

struct Property {
    int line = 0;
    QString group;
    QString name;     // upper case
    QString spelling; // the name as it was written
    QList<Param> params;
    QString value; // decoded text, still escaped as its version escapes; base64 when binary
    bool binary = false;
    bool embeddedCard = false; // a 2.1 AGENT's card as plain text (line breaks as "\n")
    QString removedControls;   // control characters removed from the value or parameters

    QString param(const QString& wanted) const {
        for (const Param& p : params)
            if (p.name == wanted)
                return p.values.join(',');
        return {};
    }
    bool hasParam(const QString& wanted) const {
        return std::any_of(params.begin(), params.end(),
                           [&](const Param& p) { return p.name == wanted; });
    }
    QSet<QString> types() const {
        QSet<QString> out;
        for (const Param& p : params)
            if (p.name == "TYPE")
                for (const QString& v : p.values)
                    for (const QString& t : v.split(',', Qt::SkipEmptyParts))
                        out.insert(t.trimmed().toLower());
        if (hasParam("PREF"))
            out.insert("pref");
        return out;
    }
};

QList<PhysicalLine> splitPhysicalLines(const QByteArray& data) {
    QList<PhysicalLine> lines;
    int number = 1;
    qsizetype start = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.append({number++, data.mid(start, i - start)});
        if (c == '\r' && i + 1 < n && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append({number, data.mid(start)});
    return lines;
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t';
}

bool isMarkerLine(const QByteArray& text, const char* marker) {
    return !text.isEmpty() && !isWhitespace(text[0]) &&
           text.trimmed().compare(marker, Qt::CaseInsensitive) == 0;
}

// End of the name-and-parameters part: the first ':' outside double quotes, or -1.
qsizetype valueColon(const QByteArray& text) {
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

// "AGENT:" with nothing after it (group and parameters allowed): in vCard 2.1 the
// agent's card follows on the next lines, from BEGIN:VCARD to its END:VCARD.
bool isAgentBeforeItsCard(const QByteArray& text) {
    if (text.isEmpty() || isWhitespace(text[0]))
        return false;
    const qsizetype colon = valueColon(text);
    if (colon <= 0 || !text.mid(colon + 1).trimmed().isEmpty())
        return false;
    QByteArray name = text.left(colon);
    name = name.left(name.indexOf(';') < 0 ? name.size() : name.indexOf(';'));
    name = name.mid(name.lastIndexOf('.') + 1).trimmed();
    return name.compare("AGENT", Qt::CaseInsensitive) == 0;
}

// Whether a logical line that grows as its continuations are joined is QUOTED-PRINTABLE:
// known once its name and parameters end (the first ':' outside double quotes). Each
// byte is looked at once, however many lines are joined before the ':' comes.
class QuotedPrintableScan {
public:
    bool isQuotedPrintable(const QByteArray& text) {
        for (; colon_ < 0 && scanned_ < text.size(); ++scanned_) {
            if (text[scanned_] == '"')
                quoted_ = !quoted_;
            else if (text[scanned_] == ':' && !quoted_)
                colon_ = scanned_;
        }
        if (colon_ >= 0 && !decided_) {
            decided_ = true;
            quotedPrintable_ =
                colon_ > 0 && text.left(colon_).toUpper().contains("QUOTED-PRINTABLE");
        }
        return quotedPrintable_;
    }

private:
    qsizetype scanned_ = 0;
    qsizetype colon_ = -1;
    bool quoted_ = false;
    bool decided_ = false;
    bool quotedPrintable_ = false;
};

QString bytesAsText(const QByteArray& bytes) {
    return decodeBytes(bytes, {});
}

bool validName(const QString& name) {
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// What keeps a separator from splitting: double quotes around it (parameter values)
// or a backslash before it (structured values, which keep their escapes).
enum class Protection { Quotes, Escapes };

QStringList splitOn(const QString& text, QChar separator, Protection protection) {
    QStringList out;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (protection == Protection::Escapes && c == '\\' && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
            continue;
        }
        if (protection == Protection::Quotes && c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    out << current;
    return out;
}

QString unquote(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

Param parseParam(const QByteArray& bytes, int line) {
    const QString text = bytesAsText(bytes).trimmed();
    const qsizetype eq = text.indexOf('=');
    if (eq < 0) {
        // vCard 2.1 names a type or an encoding by its value alone.
        const QString bare = text.toUpper();
        static const QSet<QString> encodings{"QUOTED-PRINTABLE", "BASE64", "B", "8BIT", "7BIT"};
        if (encodings.contains(bare))
            return {"ENCODING", {bare}};
        return {"TYPE", {text}};
    }
    // Android's 2.1 cards name a custom type as "X-CUSTOM(CHARSET=UTF-8,...,label)".
    const qsizetype paren = text.indexOf('(');
    if (paren > 0 && paren < eq && text.endsWith(')') && validName(text.left(paren)))
        return {"TYPE", {text}};
    Param p;
    p.name = text.left(eq).trimmed().toUpper();
    if (p.name.isEmpty() || !validName(p.name))
        throw CardError{line, QString("'%1' is not a valid parameter").arg(text)};
    for (const QString& v : splitOn(text.mid(eq + 1), ',', Protection::Quotes))
        p.values << unquote(v);
    return p;
}

QByteArray decodeQuotedPrintable(const QByteArray& raw, int line) {
    QByteArray out;
    out.reserve(raw.size());
    const qsizetype n = raw.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = raw[i];
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 == n)
            break; // a soft line break at the very end
        const auto hex = [](char h) {
            return (h >= '0' && h <= '9') || (h >= 'A' && h <= 'F') || (h >= 'a' && h <= 'f');
        };
        if (i + 2 >= n || !hex(raw[i + 1]) || !hex(raw[i + 2]))
            throw CardError{line, "bad quoted-printable data"};
        out += char(QByteArray(raw.constData() + i + 1, 2).toInt(nullptr, 16));
        i += 2;
    }
    return out;
}

Property parseLine(const PhysicalLine& logical) {
    const QByteArray& t = logical.text;
    const int line = logical.number;
    Property p;
    p.line = line;
    qsizetype i = 0;
    while (i < t.size() && t[i] != ';' && t[i] != ':')
        ++i;
    if (i == t.size())
        throw CardError{line, "line has no ':' between the property name and its value"};
    QString fullName = bytesAsText(t.left(i)).trimmed();
    if (fullName.isEmpty())
        throw CardError{line, "line has no property name"};
    const qsizetype dot = fullName.lastIndexOf('.');
    if (dot >= 0) {
        p.group = fullName.left(dot);
        fullName = fullName.mid(dot + 1);
    }
    if (!validName(fullName) || (dot >= 0 && !validName(p.group)))
        throw CardError{
            line,
            QString("'%1' is not a valid property name").arg(bytesAsText(t.left(i)).trimmed())};
    p.name = fullName.toUpper();
    p.spelling = fullName;

    while (t[i] == ';') {
        const qsizetype start = ++i;
        bool quoted = false;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ';' || c == ':'))
                break;
            ++i;
        }
        if (i == t.size())
            throw CardError{line, quoted ? "a parameter's quotes are not closed"
                                         : "line has no ':' between the property name and "
                                           "its value"};
        if (i > start)
            try {
                p.params << parseParam(t.mid(start, i - start), line);
            } catch (CardError& e) {
                e.unreadableValueOf = p.name; // the line is read to its end: only it is lost
                throw;
            }
    }
    QStringList removed;
    for (Param& param : p.params)
        for (QString& v : param.values)
            if (const QString r = removeControlCharacters(v); !r.isEmpty())
                removed << r;
    const QByteArray raw = t.mid(i + 1);
    if (!logical.embedded.isEmpty()) {
        p.embeddedCard = true;
        p.value = normalizeNewlines(bytesAsText(logical.embedded)).chopped(1);
        p.removedControls = removed.join(", ");
        if (const QString r = removeControlCharacters(p.value); !r.isEmpty())
            p.removedControls += (p.removedControls.isEmpty() ? "" : ", ") + r;
        return p;
    }

    const QString encoding = p.param("ENCODING").toUpper();
    QByteArray bytes = raw;
    if (encoding == "QUOTED-PRINTABLE") {
        try {
            bytes = decodeQuotedPrintable(raw, line);
        } catch (CardError& e) {
            e.unreadableValueOf = p.name;
            throw;
        }
    } else if (encoding == "B" || encoding == "BASE64") {
        QByteArray compact = raw;
        compact.replace(' ', "").replace('\t', "").replace('\r', "").replace('\n', "");
        const auto decoded =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw CardError{line, "bad base64 data", p.name};
        p.binary = true;
        p.value = QString::fromLatin1(compact);
        return p;
    } else if (!encoding.isEmpty() && encoding != "8BIT" && encoding != "7BIT") {
        throw CardError{line, QString("unknown encoding '%1'").arg(p.param("ENCODING")), p.name};
    }
    bool known = true;
    p.value = decodeBytes(bytes, p.param("CHARSET"), &known);
    if (!known)
        throw CardError{line, QString("unknown character set '%1'").arg(p.param("CHARSET")),
                        p.name};
    if (const QString r = removeControlCharacters(p.value); !r.isEmpty())
        removed << r;
    p.removedControls = removed.join(", ");
    return p;
}

QString unescapeFor(const QString& raw, Version version) {
    if (version == Version::V21) {
        QString text = raw;
        return normalizeNewlines(text.replace("\\;", ";"));
    }
    return normalizeNewlines(unescapeText(raw));
}

QString textOf(const Property& p, Version version) {
    // vCard 2.1 text values carry no escapes (QUOTED-PRINTABLE brings real line breaks).
    return version == Version::V21 ? normalizeNewlines(p.value) : unescapeFor(p.value, version);
}

QStringList componentsOf(const Property& p, Version version, int count) {
    QStringList parts;
    for (const QString& c : splitOn(p.value, ';', Protection::Escapes))
        parts << unescapeFor(c, version);
    while (parts.size() < count)
        parts << QString();
    return parts;
}

// The major media type of a binary property's data ("image" for PHOTO and LOGO).
QString mediaMajor(const QString& name) {
    if (name == "PHOTO" || name == "LOGO")
        return "image";
    if (name == "SOUND")
        return "audio";
    return "application";
}

// A 4.0 value "data:image/png;base64,..." as 3.0 writes it: binary, with the media
// type as its TYPE (the subtype alone when its major type is the usual one).
bool binaryFromDataUri(Property& p) {
    static const QRegularExpression dataUri(
        "^data:([A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+)?;base64,([A-Za-z0-9+/=\\s]*)$",
        QRegularExpression::CaseInsensitiveOption);
    const auto m = dataUri.match(p.value);
    if (!m.hasMatch() || p.hasParam("TYPE") || p.hasParam("ENCODING"))
        return false;
    QByteArray data = m.captured(2).toLatin1();
    data.replace(' ', "").replace('\t', "").replace('\r', "").replace('\n', "");
    if (!QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors))
        return false;
    const QString media = m.captured(1).toLower();
    QList<Param> params;
    for (const Param& param : p.params)
        if (param.name != "VALUE")
            params << param;
    params.prepend({"ENCODING", {"b"}});
    if (!media.isEmpty())
        params.append({"TYPE",
                       {media.startsWith(mediaMajor(p.name) + '/')
                            ? media.mid(media.indexOf('/') + 1).toUpper()
                            : media}});
    p.params = params;
    p.value = QString::fromLatin1(data);
    p.binary = true;
    return true;
}

// A kept line in vCard 3.0 syntax, whatever version it came from.
QString keptLine(Property p, Version version) {
    if (version == Version::V40 && !p.binary &&
        QStringList{"PHOTO", "LOGO", "SOUND", "KEY"}.contains(p.name))
        binaryFromDataUri(p);
    QString out = p.group.isEmpty() ? p.spelling : p.group + '.' + p.spelling;
    bool encoded = false;
    for (const Param& param : p.params) {
        if (param.name == "ENCODING" && p.binary && !encoded) {
            out += ";ENCODING=b"; // where it was read
            encoded = true;
        }
        if (param.name == "ENCODING" || param.name == "CHARSET")
            continue;
        QStringList values;
        for (QString v : param.values) {
            v.replace('"', '\'');
            if (v.contains(';') || v.contains(':') || v.contains(','))
                v = '"' + v + '"';
            values << v;
        }
        out += ';' + param.name + '=' + values.join(',');
    }
    if (p.binary)
        return out + (encoded ? ":" : ";ENCODING=b:") + p.value;
    if (p.embeddedCard) // a text value of 3.0, escaped as such
        return out + ':' + escapeText(p.value);
    QString value = p.value;
    if (version == Version::V21) {
        // 2.1 escapes nothing but "\;" (inside structured values, as 3.0 does): a
        // backslash and a comma get the escapes of 3.0; ";" stays a separator.
        QString escaped;
        escaped.reserve(value.size() + 8);
        for (qsizetype i = 0; i < value.size(); ++i) {
            const QChar c = value.at(i);
            if (c == '\\' && i + 1 < value.size() && value.at(i + 1) == ';') {
                escaped += "\\;";
                ++i;
            } else if (c == '\\' || c == ',') {
                escaped += '\\';
                escaped += c;
            } else {
                escaped += c;
            }
        }
        value = escaped;
    }
    if (value.contains('\n') || value.contains('\r')) {
        value = normalizeNewlines(value);
        value.replace("\n", "\\n");
    }
    return out + ':' + value;
}

// The units of ORG after the department, kept as their escaped components.
const QString kOrgUnitsLine = QStringLiteral("X-TWSP-ORG-UNITS");

// How a line's value becomes a property's value and back.
enum class Form {
    Text,
    Date,        // "YYYY-MM-DD" in the record
    Gender,      // "Male", "Female" or other text; GENDER holds M or F
    Sensitivity, // Outlook's level by name
};

// A contact property kept in a line of its own: the line export writes and the
// other names import takes for it. The first such line of a card sets the property;
// further ones, and values that do not fit the form, stay kept lines. (N, FN, ORG,
// EMAIL, TEL, ADR, LABEL and CATEGORIES have rules of their own.)
struct LineMapping {
    const char* property;
    const char* written;
    QStringList alsoRead = {};
    Form form = Form::Text;
};

const QList<LineMapping>& lineMappings() {
    static const QList<LineMapping> mappings{
        {"JobTitle", "TITLE"},
        {"WebPage", "URL"},
        {"IMAddress", "IMPP", {"X-MS-IMADDRESS"}},
        {"Body", "NOTE"},
        {"NickName", "NICKNAME"},
        {"Profession", "ROLE", {"X-KADDRESSBOOK-X-PROFESSION"}},
        {"Birthday", "BDAY", {}, Form::Date},
        {"Anniversary",
         "X-ANNIVERSARY",
         {"ANNIVERSARY", "X-MS-ANNIVERSARY", "X-EVOLUTION-ANNIVERSARY",
          "X-KADDRESSBOOK-X-ANNIVERSARY"},
         Form::Date},
        {"Gender", "GENDER", {"X-WAB-GENDER", "X-TWSP-GENDER"}, Form::Gender},
        {"Spouse",
         "X-MS-SPOUSE",
         {"X-SPOUSE", "X-EVOLUTION-SPOUSE", "X-KADDRESSBOOK-X-SPOUSESNAME"}},
        {"Children", "X-MS-CHILD", {"X-CHILDREN"}},
        {"ManagerName",
         "X-MS-MANAGER",
         {"X-MANAGER", "X-EVOLUTION-MANAGER", "X-KADDRESSBOOK-X-MANAGERSNAME"}},
        {"AssistantName",
         "X-MS-ASSISTANT",
         {"X-ASSISTANT", "X-EVOLUTION-ASSISTANT", "X-KADDRESSBOOK-X-ASSISTANTSNAME"}},
        {"OfficeLocation", "X-TWSP-OFFICE-LOCATION", {"X-KADDRESSBOOK-X-OFFICE"}},
        {"FileAs", "X-TWSP-FILE-AS", {"X-EVOLUTION-FILE-AS"}},
        // Our own lines for the properties that vCard has no line for.
        {"Subject", "X-TWSP-SUBJECT"},
        {"Email1DisplayName", "X-TWSP-EMAIL1-DISPLAY-NAME"},
        {"Email2DisplayName", "X-TWSP-EMAIL2-DISPLAY-NAME"},
        {"Email3DisplayName", "X-TWSP-EMAIL3-DISPLAY-NAME"},
        {"Initials", "X-TWSP-INITIALS"},
        {"Hobby", "X-TWSP-HOBBY"},
        {"Language", "X-TWSP-LANGUAGE"},
        {"Account", "X-TWSP-ACCOUNT"},
        {"GovernmentIDNumber", "X-TWSP-GOVERNMENT-ID-NUMBER"},
        {"OrganizationalIDNumber", "X-TWSP-ORGANIZATIONAL-ID-NUMBER"},
        {"ReferredBy", "X-TWSP-REFERRED-BY"},
        {"User1", "X-TWSP-USER1"},
        {"User2", "X-TWSP-USER2"},
        {"User3", "X-TWSP-USER3"},
        {"User4", "X-TWSP-USER4"},
        {"BillingInformation", "X-TWSP-BILLING-INFORMATION"},
        {"Mileage", "X-TWSP-MILEAGE"},
        {"Companies", "X-TWSP-COMPANIES"},
        {"Sensitivity", "X-TWSP-SENSITIVITY", {}, Form::Sensitivity},
    };
    return mappings;
}

// The property value a mapped line gives; "" when the value does not fit the form.
QString mappedValue(const LineMapping& mapping, const QString& lineName, const QString& text) {
    switch (mapping.form) {
    case Form::Text:
        return text;
    case Form::Date:
        return dateFromVCard(text);
    case Form::Gender:
        if (lineName == "X-WAB-GENDER")
            return text == "1" ? "Female" : text == "2" ? "Male" : QString();
        if (lineName == "GENDER") { // sex;identity (4.0): only a plain M or F has a name here
            const QString sex = text.endsWith(';') ? text.chopped(1) : text;
            return sex.compare("M", Qt::CaseInsensitive) == 0   ? "Male"
                   : sex.compare("F", Qt::CaseInsensitive) == 0 ? "Female"
                                                                : QString();
        }
        return text;
    case Form::Sensitivity:
        return sensitivityFromName(text);
    }
    return {};
}

// The line export writes for a mapped property's value; "" for none.
QString mappingLine(const LineMapping& mapping, const QString& value, Version version) {
    switch (mapping.form) {
    case Form::Text:
        break;
    case Form::Date:
        if (version == Version::V40) { // 4.0 has ANNIVERSARY, and dates without dashes
            const QString date = dateToVCard(value);
            const QString name = mapping.property == QLatin1String("Anniversary")
                                     ? QStringLiteral("ANNIVERSARY")
                                     : QString(mapping.written);
            return name + ':' + (date.startsWith("--") ? date : QString(date).remove('-'));
        }
        return QString(mapping.written) + ':' + dateToVCard(value);
    case Form::Gender:
        if (value == "Male" || value == "Female")
            return QString("GENDER:") + value.at(0);
        return "X-TWSP-GENDER:" + escapeText(value);
    case Form::Sensitivity: {
        const QString name = sensitivityName(value);
        return name.isEmpty() ? QString() : QString(mapping.written) + ':' + name;
    }
    }
    return QString(mapping.written) + ':' + escapeText(value);
}

struct PhoneKind {
    const char* property;
    const char* exportTypes;
};

const QList<PhoneKind>& phoneKinds() {
    static const QList<PhoneKind> kinds{
        {"AssistantTelephoneNumber", "X-ASSISTANT"},
        {"BusinessTelephoneNumber", "WORK,VOICE"},
        {"Business2TelephoneNumber", "WORK,VOICE,X-BUSINESS2"},
        {"BusinessFaxNumber", "WORK,FAX"},
        {"CallbackTelephoneNumber", "X-CALLBACK"},
        {"CarTelephoneNumber", "CAR"},
        {"CompanyMainTelephoneNumber", "WORK,X-COMPANY-MAIN"},
        {"HomeTelephoneNumber", "HOME,VOICE"},
        {"Home2TelephoneNumber", "HOME,VOICE,X-HOME2"},
        {"HomeFaxNumber", "HOME,FAX"},
        {"ISDNNumber", "ISDN"},
        {"MobileTelephoneNumber", "CELL,VOICE"},
        {"OtherTelephoneNumber", "VOICE"},
        {"OtherFaxNumber", "FAX"},
        {"PagerNumber", "PAGER"},
        {"PrimaryTelephoneNumber", "PREF"},
        {"RadioTelephoneNumber", "X-RADIO"},
        {"TelexNumber", "X-TELEX"},
        {"TTYTDDTelephoneNumber", "X-TTYTDD"},
    };
    return kinds;
}

// The telephone property a TEL line fills, or "" when none fits or it is taken.
QString phoneProperty(const QSet<QString>& types, const ContactRecord& record) {
    const auto has = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* n) { return types.contains(QLatin1String(n)); });
    };
    const auto freeOr = [&](const char* first, const char* second) -> QString {
        if (record.value(first).isEmpty())
            return first;
        if (second && record.value(second).isEmpty())
            return second;
        return {};
    };
    if (has({"x-assistant", "assistant"}))
        return freeOr("AssistantTelephoneNumber", nullptr);
    if (has({"x-callback", "callback"}))
        return freeOr("CallbackTelephoneNumber", nullptr);
    if (has({"x-company-main", "main-number"}))
        return freeOr("CompanyMainTelephoneNumber", nullptr);
    if (has({"x-radio", "radio"}))
        return freeOr("RadioTelephoneNumber", nullptr);
    if (has({"x-telex", "telex", "tlx"}))
        return freeOr("TelexNumber", nullptr);
    if (has({"x-ttytdd", "textphone", "tty", "tdd"}))
        return freeOr("TTYTDDTelephoneNumber", nullptr);
    if (has({"isdn"}))
        return freeOr("ISDNNumber", nullptr);
    if (has({"pager"}))
        return freeOr("PagerNumber", nullptr);
    if (has({"car"}))
        return freeOr("CarTelephoneNumber", nullptr);
    if (has({"cell", "mobile", "iphone"}))
        return freeOr("MobileTelephoneNumber", nullptr);
    if (has({"fax"})) {
        if (has({"work"}))
            return freeOr("BusinessFaxNumber", nullptr);
        if (has({"home"}))
            return freeOr("HomeFaxNumber", nullptr);
        return freeOr("OtherFaxNumber", nullptr);
    }
    if (has({"x-business2"}))
        return freeOr("Business2TelephoneNumber", nullptr);
    if (has({"x-home2"}))
        return freeOr("Home2TelephoneNumber", nullptr);
    if (has({"work"}))
        return freeOr("BusinessTelephoneNumber", "Business2TelephoneNumber");
    if (has({"home"}))
        return freeOr("HomeTelephoneNumber", "Home2TelephoneNumber");
    if (has({"video", "bbs", "modem"}))
        return {};
    if (has({"pref"}) && !has({"msg", "other", "x-other", "text"}))
        return freeOr("PrimaryTelephoneNumber", nullptr);
    return freeOr("OtherTelephoneNumber", nullptr);
}

// The address block an ADR or LABEL line belongs to.
QString addressBlock(const QSet<QString>& types) {
    if (types.contains("work"))
        return "BusinessAddress";
    if (types.contains("home"))
        return "HomeAddress";
    if (types.contains("postal") && !types.contains("other") && !types.contains("x-other"))
        return "MailingAddress";
    return "OtherAddress";
}

const char* const kAddressParts[] = {"PostOfficeBox", "Street",     "City",
                                     "State",         "PostalCode", "Country"};

bool blockHasParts(const ContactRecord& r, const QString& block) {
    return std::any_of(std::begin(kAddressParts), std::end(kAddressParts),
                       [&](const char* part) { return !r.value(block + part).isEmpty(); });
}

bool sameParts(const ContactRecord& r, const QString& a, const QString& b) {
    return std::all_of(std::begin(kAddressParts), std::end(kAddressParts),
                       [&](const char* part) { return r.value(a + part) == r.value(b + part); });
}

struct CardState {
    Version version = Version::V30;
    bool haveN = false, haveFN = false, haveOrg = false;
    QSet<QString> mapped; // properties a line of lineMappings() has set
    int emails = 0;
    QStringList categories;
    QSet<QString> labels; // compound addresses set by LABEL lines
};

// Puts one property into the record; false when it is to be kept as an extra line.
// `key` gets the name of what the line holds (the X-TWSP-FOR of its kept line).
bool mapProperty(const Property& p, ContactRecord& r, CardState& s, QString& key) {
    const Version v = s.version;
    if (p.binary)
        return false;
    const QString& name = p.name;
    if (name == "N" && !s.haveN) {
        s.haveN = true;
        key = "Name";
        const QStringList c = componentsOf(p, v, 5);
        r.set("LastName", c[0]);
        r.set("FirstName", c[1]);
        r.set("MiddleName", c[2]);
        r.set("Title", c[3]);
        r.set("Suffix", c[4]);
        return true;
    }
    if (name == "FN" && !s.haveFN) {
        s.haveFN = true;
        key = "FullName";
        r.set("FullName", textOf(p, v));
        return true;
    }
    if (name == "ORG" && !s.haveOrg) {
        s.haveOrg = true;
        key = "CompanyName";
        const QStringList c = componentsOf(p, v, 1);
        r.set("CompanyName", c[0]);
        r.set("Department", c.value(1));
        QStringList units;
        for (qsizetype i = 2; i < c.size(); ++i)
            units << escapeText(c[i]);
        while (!units.isEmpty() && units.last().isEmpty())
            units.removeLast();
        if (!units.isEmpty())
            r.extraLines << kOrgUnitsLine + ':' + units.join(';');
        return true;
    }
    if (name == "EMAIL") {
        if (s.emails == 3)
            return false;
        ++s.emails;
        key = QString("Email%1Address").arg(s.emails);
        r.set(key, textOf(p, v));
        return true;
    }
    if (name == "TEL") {
        const QString property = phoneProperty(p.types(), r);
        if (property.isEmpty())
            return false;
        QString number = textOf(p, v);
        if (number.startsWith("tel:", Qt::CaseInsensitive))
            number = number.mid(4);
        r.set(property, number);
        key = property;
        return true;
    }
    if (name == "ADR") {
        const QSet<QString> types = p.types();
        const QString block = addressBlock(types);
        if (blockHasParts(r, block))
            return false;
        const QStringList c = componentsOf(p, v, 7);
        key = block + "Parts";
        r.set(block + "PostOfficeBox", c[0]);
        r.set(block + "Street", c[1].isEmpty() ? c[2] : c[2].isEmpty() ? c[1] : c[1] + '\n' + c[2]);
        r.set(block + "City", c[3]);
        r.set(block + "State", c[4]);
        r.set(block + "PostalCode", c[5]);
        r.set(block + "Country", c[6]);
        const QString label = p.param("LABEL");
        if (!label.isEmpty() && r.value(block).isEmpty())
            r.set(block, normalizeNewlines(unescapeText(label)));
        if (types.contains("pref") && block != "MailingAddress" &&
            !blockHasParts(r, "MailingAddress"))
            for (const char* part : kAddressParts)
                r.set(QString("MailingAddress") + part, r.value(block + part));
        return true;
    }
    if (name == "LABEL") {
        const QString block = addressBlock(p.types());
        if (s.labels.contains(block) || !r.value(block).isEmpty())
            return false;
        s.labels.insert(block);
        key = block;
        r.set(block, textOf(p, v));
        return true;
    }
    if (name == "CATEGORIES") {
        const QString raw = p.value;
        const QStringList items = v == Version::V21 ? raw.split(QRegularExpression("[,;]"))
                                                    : splitOn(raw, ',', Protection::Escapes);
        for (const QString& item : items) {
            const QString text = unescapeFor(item, v).trimmed();
            if (!text.isEmpty())
                s.categories << text;
        }
        key = "Categories";
        return true;
    }
    for (const LineMapping& mapping : lineMappings()) {
        if ((name != QLatin1String(mapping.written) && !mapping.alsoRead.contains(name)) ||
            s.mapped.contains(mapping.property))
            continue;
        const QString text = textOf(p, v);
        const QString value = mappedValue(mapping, name, text);
        if (value.isEmpty() && !text.isEmpty())
            return false;
        s.mapped.insert(mapping.property);
        key = QLatin1String(mapping.property);
        r.set(mapping.property, value);
        return true;
    }
    return false;
}

// ---- decorations ------------------------------------------------------------
//
// A line that sets contact properties is kept as well, when the line export would
// write for them differs from it (a group, parameters, the name of another program's
// line, another form of the value): as a kept line that names what it holds,
// "item1.EMAIL;X-TWSP-FOR=Email1Address;TYPE=INTERNET:ann@example.com". Export writes
// it back as it was read while the properties still hold what it gave them.

const QString kForParam = QStringLiteral("X-TWSP-FOR");

QString structured(std::initializer_list<QString> parts) {
    QStringList escaped;
    for (const QString& p : parts)
        escaped << escapeText(p);
    return escaped.join(';');
}

// Where a kept line's name (with its group) ends.
qsizetype nameEnd(const QString& line) {
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line.at(i) == ';' || line.at(i) == ':')
            return i;
    return line.size();
}

QString decorate(const QString& kept, const QString& key) {
    const qsizetype end = nameEnd(kept);
    return kept.left(end) + ';' + kForParam + '=' + key + kept.mid(end);
}

// A decoration's key and its line as read; false for any other kept line.
bool decoration(const QString& line, QString* key, QString* plain) {
    const qsizetype end = nameEnd(line);
    const QString marker = ';' + kForParam + '=';
    if (QStringView(line).mid(end, marker.size()).compare(marker, Qt::CaseInsensitive) != 0)
        return false;
    const qsizetype start = end + marker.size();
    qsizetype stop = start;
    while (stop < line.size() && line.at(stop) != ';' && line.at(stop) != ':')
        ++stop;
    if (key)
        *key = line.mid(start, stop - start);
    if (plain)
        *plain = line.left(end) + line.mid(stop);
    return true;
}

bool isPhoneProperty(const QString& key);

// The lines of one kind keep their order among themselves: EMAIL, TEL, ADR, LABEL;
// every other key is a kind of its own.
QString kindOf(const QString& key) {
    if (key.startsWith("Email") && key.endsWith("Address"))
        return "EMAIL";
    if (key.endsWith("Parts"))
        return "ADR";
    if (addressBlocks().contains(key))
        return "LABEL";
    if (isPhoneProperty(key))
        return "TEL";
    return key;
}

bool isPhoneProperty(const QString& key) {
    return std::any_of(phoneKinds().begin(), phoneKinds().end(),
                       [&](const PhoneKind& k) { return key == QLatin1String(k.property); });
}

// A line export writes for a record: what it holds (`key`) and its text. An empty text
// stands for a value that export leaves out unless it was read from a line of its own
// (a subject equal to the full name, a compound address equal to its parts).
struct StandardLine {
    QString key;
    QString text;
};

QList<StandardLine> standardLines(const ContactRecord& r, Version version = Version::V30) {
    QList<StandardLine> out;
    out.append(
        {"Name", "N:" + structured({r.value("LastName"), r.value("FirstName"),
                                    r.value("MiddleName"), r.value("Title"), r.value("Suffix")})});
    const QString fullName =
        r.value("FullName").isEmpty() ? composeFullName(r) : r.value("FullName");
    out.append({"FullName", "FN:" + escapeText(fullName)});
    const QString units = rawExtraValue(r, kOrgUnitsLine);
    if (!r.value("CompanyName").isEmpty() || !r.value("Department").isEmpty() || !units.isEmpty())
        out.append({"CompanyName", "ORG:" + escapeText(r.value("CompanyName")) +
                                       (r.value("Department").isEmpty() && units.isEmpty()
                                            ? QString()
                                            : ";" + escapeText(r.value("Department"))) +
                                       (units.isEmpty() ? QString() : ";" + units)});

    int lastEmail = 0;
    for (int i = 1; i <= 3; ++i)
        if (!r.value(QString("Email%1Address").arg(i)).isEmpty())
            lastEmail = i;
    for (int i = 1; i <= lastEmail; ++i) { // empty lines keep the later addresses in their slots
        const QString key = QString("Email%1Address").arg(i);
        out.append({key, "EMAIL;TYPE=INTERNET:" + escapeText(r.value(key))});
    }

    for (const PhoneKind& kind : phoneKinds()) {
        const QString number = r.value(kind.property);
        if (!number.isEmpty())
            out.append({kind.property,
                        QString("TEL;TYPE=%1:").arg(kind.exportTypes) + escapeText(number)});
    }

    QString mailingTwin;
    for (const char* block : {"BusinessAddress", "HomeAddress", "OtherAddress"})
        if (mailingTwin.isEmpty() && blockHasParts(r, block) &&
            sameParts(r, block, "MailingAddress"))
            mailingTwin = block;
    const QList<QPair<QString, QString>> blocks{{"BusinessAddress", "WORK"},
                                                {"HomeAddress", "HOME"},
                                                {"OtherAddress", "OTHER"},
                                                {"MailingAddress", "POSTAL"}};
    for (const auto& [block, type] : blocks) {
        const bool isMailing = block == "MailingAddress";
        if (blockHasParts(r, block) && !(isMailing && !mailingTwin.isEmpty())) {
            const QString types = type + (block == mailingTwin ? ",PREF" : "");
            out.append({block + "Parts",
                        "ADR;TYPE=" + types + ":" +
                            structured({r.value(block + "PostOfficeBox"), QString(),
                                        r.value(block + "Street"), r.value(block + "City"),
                                        r.value(block + "State"), r.value(block + "PostalCode"),
                                        r.value(block + "Country")})});
        }
        const QString compound = r.value(block);
        if (!compound.isEmpty())
            out.append({block, compound != composeAddress(r, block)
                                   ? "LABEL;TYPE=" + type + ":" + escapeText(compound)
                                   : QString()});
    }

    if (!r.value("Categories").isEmpty()) {
        QStringList items;
        for (const QString& c : r.value("Categories").split(',', Qt::SkipEmptyParts))
            if (!c.trimmed().isEmpty())
                items << escapeText(c.trimmed());
        out.append({"Categories", "CATEGORIES:" + items.join(',')});
    }
    for (const LineMapping& mapping : lineMappings()) {
        const QString value = r.value(mapping.property);
        if (value.isEmpty())
            continue;
        const bool leftOut = mapping.property == QLatin1String("Subject") && value == fullName;
        out.append({mapping.property, leftOut ? QString() : mappingLine(mapping, value, version)});
    }
    return out;
}

// Whether the decorations of `key` (lines as read) still give the record's values.
bool decorationsMatch(const QString& key, const QStringList& plains, const ContactRecord& r) {
    ContactRecord read;
    CardState state;
    try {
        for (const QString& plain : plains) {
            QString ignored;
            if (!mapProperty(parseLine(PhysicalLine{0, plain.toUtf8()}), read, state, ignored))
                return false;
        }
    } catch (const CardError&) {
        return false;
    }
    const auto same = [&](std::initializer_list<QString> names) {
        return std::all_of(names.begin(), names.end(),
                           [&](const QString& n) { return read.value(n) == r.value(n); });
    };
    if (key == "Name")
        return same({"LastName", "FirstName", "MiddleName", "Title", "Suffix"});
    if (key == "CompanyName")
        return same({"CompanyName", "Department"}) &&
               rawExtraValue(read, kOrgUnitsLine) == rawExtraValue(r, kOrgUnitsLine);
    if (key == "Categories")
        return state.categories.join(", ") == r.value("Categories");
    if (key.endsWith("Parts")) {
        const QString block = key.chopped(5);
        return std::all_of(
            std::begin(kAddressParts), std::end(kAddressParts),
            [&](const char* part) { return read.value(block + part) == r.value(block + part); });
    }
    if (kindOf(key) == "EMAIL")
        return read.value("Email1Address") == r.value(key);
    if (kindOf(key) == "TEL") {
        // Read again beside the record's other numbers, the line must fill the same
        // property (a second work number is no second one when the first is gone).
        ContactRecord others = r;
        others.properties.remove(key);
        return read.properties.size() == 1 && read.properties.first() == r.value(key) &&
               phoneProperty(parseLine(PhysicalLine{0, plains.value(0).toUtf8()}).types(),
                             others) == key;
    }
    return read.value(key) == r.value(key);
}

// The compound address in the LABEL parameter of an ADR line.
QString labelOf(const QString& adr) {
    try {
        return normalizeNewlines(
            unescapeText(parseLine(PhysicalLine{0, adr.toUtf8()}).param("LABEL")));
    } catch (const CardError&) {
        return {};
    }
}

// The kept lines of a record as export writes them: the decorations of each kind (one
// key's lines, the lines of EMAIL, TEL, ADR or LABEL) take the place of the standard
// lines when they all still hold the record's values; the standard lines of the other
// kinds come first. A decoration whose values have changed is left out.
struct CardLines {
    QStringList standard;
    QStringList kept;
};

CardLines cardLines(const ContactRecord& r, Version version) {
    const QList<StandardLine> standard = standardLines(r, version);
    QHash<QString, QStringList> plainsByKey;
    for (const QString& line : r.extraLines) {
        QString key, plain;
        if (decoration(line, &key, &plain))
            plainsByKey[key] << plain;
    }
    QSet<QString> matched;
    for (auto it = plainsByKey.cbegin(); it != plainsByKey.cend(); ++it)
        if (std::any_of(standard.begin(), standard.end(),
                        [&](const StandardLine& s) { return s.key == it.key(); }) &&
            decorationsMatch(it.key(), it.value(), r))
            matched.insert(it.key());
    // A kind is written in place when each of its lines that export writes is matched.
    QSet<QString> inPlace, notInPlace;
    for (const StandardLine& s : standard) {
        const QString kind = kindOf(s.key);
        if (matched.contains(s.key))
            inPlace.insert(kind);
        else if (!s.text.isEmpty() || plainsByKey.contains(s.key))
            notInPlace.insert(kind);
    }
    inPlace -= notInPlace;
    // A 4.0 ADR written back with its LABEL parameter holds the compound address.
    for (const QString& block : addressBlocks())
        if (matched.contains(block + "Parts") && !plainsByKey.contains(block) &&
            !r.value(block).isEmpty() &&
            labelOf(plainsByKey.value(block + "Parts").value(0)) == r.value(block))
            matched.insert(block);
    CardLines out;
    for (const StandardLine& s : standard) {
        if (!matched.contains(s.key))
            out.standard << s.text;
        else if (!inPlace.contains(kindOf(s.key)))
            out.standard += plainsByKey.value(s.key);
    }
    out.standard.removeAll(QString());
    for (const QString& line : r.extraLines) {
        QString key, plain;
        if (decoration(line, &key, &plain)) {
            if (matched.contains(key) && inPlace.contains(kindOf(key)))
                out.kept << plain;
        } else if (!line.startsWith(kOrgUnitsLine + ':', Qt::CaseInsensitive)) {
            out.kept << line;
        }
    }
    return out;
}

// Drops the decorations a record does not need: those of a kind whose every line is
// the line export writes anyway.
void dropPlainDecorations(ContactRecord& r) {
    const QList<StandardLine> standard = standardLines(r);
    QHash<QString, QString> textByKey;
    for (const StandardLine& s : standard)
        textByKey.insert(s.key, s.text);
    QSet<QString> needed; // kinds
    QHash<QString, int> count;
    for (const QString& line : r.extraLines) {
        QString key, plain;
        if (decoration(line, &key, &plain) && ++count[key] > 1)
            needed.insert(kindOf(key));
    }
    for (const QString& line : r.extraLines) {
        QString key, plain;
        if (decoration(line, &key, &plain) &&
            (!textByKey.contains(key) || textByKey.value(key) != plain))
            needed.insert(kindOf(key));
    }
    r.extraLines.removeIf([&](const QString& line) {
        QString key;
        return decoration(line, &key, nullptr) && !needed.contains(kindOf(key));
    });
}

// A card that stands for a group or list of contacts rather than for one person:
// vCard 4.0's KIND:group and the same kind in Apple's extension. Its lines, members
// included, stay kept lines.
bool isGroupCard(const QList<Property>& properties, Version v) {
    for (const Property& p : properties)
        if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") &&
            textOf(p, v).trimmed().compare(QLatin1String("group"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Reads one card; `warnings` gets the changes made to its values.
ContactRecord readCard(const QList<PhysicalLine>& lines, int beginLine,
                       QList<ParseProblem>& warnings) {
    CardState state;
    for (const PhysicalLine& l : lines) {
        if (l.text.isEmpty() || isWhitespace(l.text[0]))
            continue;
        const qsizetype colon = valueColon(l.text);
        if (colon < 0 || l.text.left(colon).trimmed().toUpper() != "VERSION")
            continue;
        const QByteArray version = l.text.mid(colon + 1).trimmed();
        if (version == "2.1")
            state.version = Version::V21;
        else if (version == "3.0")
            state.version = Version::V30;
        else if (version == "4.0")
            state.version = Version::V40;
        else
            throw CardError{
                l.number,
                QString("vCard version '%1' is not supported").arg(QString::fromUtf8(version))};
        break;
    }

    // Logical lines: folded lines joined, QUOTED-PRINTABLE soft line breaks joined.
    QList<PhysicalLine> logical;
    QuotedPrintableScan scan; // of the last logical line
    bool softBreak = false;
    for (const PhysicalLine& l : lines) {
        if (softBreak) {
            logical.last().text.chop(1);
            logical.last().text += l.text;
        } else if (!l.text.isEmpty() && isWhitespace(l.text[0])) {
            if (logical.isEmpty()) {
                if (l.text.trimmed().isEmpty())
                    continue;
                throw CardError{l.number, "continued line has no property line before it"};
            }
            // vCard 2.1 folds before existing white space; 3.0 and 4.0 insert one.
            logical.last().text += state.version == Version::V21 ? l.text : l.text.mid(1);
        } else if (l.text.isEmpty()) {
            continue;
        } else {
            logical.append(l);
            scan = {};
        }
        softBreak =
            logical.last().text.endsWith('=') && scan.isQuotedPrintable(logical.last().text);
    }

    QList<Property> properties;
    QList<ParseProblem> changes;
    for (const PhysicalLine& l : logical) {
        if (l.text.trimmed().isEmpty())
            continue;
        try {
            properties << parseLine(l);
        } catch (const CardError& e) {
            if (e.unreadableValueOf.isEmpty())
                throw;
            changes.append({e.line, QString("%1 could not be read (%2); the card was read "
                                            "without it")
                                        .arg(e.unreadableValueOf, e.reason)});
            continue;
        }
        // The parameter that names what a kept line holds is this program's own.
        properties.last().params.removeIf(
            [](const Param& param) { return param.name == kForParam; });
        const Property& p = properties.last();
        if (!p.removedControls.isEmpty())
            changes.append({p.line, controlCharactersRemoved(p.name, p.removedControls)});
    }

    ContactRecord record;
    record.line = beginLine;
    for (const Property& p : properties) {
        if (p.name == "VERSION")
            continue;
        QString key;
        if (mapProperty(p, record, state, key))
            record.extraLines << decorate(keptLine(p, state.version), key);
        else
            record.extraLines << keptLine(p, state.version);
    }
    if (!state.categories.isEmpty())
        record.set("Categories", state.categories.join(", "));
    if (isGroupCard(properties, state.version))
        record.set("MessageClass", QStringLiteral("IPM.DistList"));
    completeDerivedFields(record);
    dropPlainDecorations(record);
    warnings += changes;
    return record;
}

// ---- writing ----------------------------------------------------------------

void appendFolded(QByteArray& out, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    qsizetype pos = 0;
    qsizetype limit = 75;
    while (bytes.size() - pos > limit) {
        qsizetype cut = pos + limit;
        // Never split a UTF-8 sequence: step back to the start of a character.
        while (cut > pos && (uchar(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        out += bytes.mid(pos, cut - pos);
        out += "\r\n ";
        pos = cut;
        limit = 74; // the continuation's leading blank counts
    }
    out += bytes.mid(pos);
    out += "\r\n";
}

// A line in 3.0 syntax as 4.0 writes it: binary values as data: URIs, the type `pref`
// as PREF=1, no type `internet` on EMAIL (4.0 has neither). Other lines stay as they are.
QString lineFor40(const QString& line) {
    Property p;
    try {
        p = parseLine(PhysicalLine{0, line.toUtf8()});
    } catch (const CardError&) {
        return line;
    }
    bool changed = false, pref = false;
    QList<Param> params;
    for (Param param : p.params) {
        if (param.name == "TYPE") {
            QStringList values;
            for (const QString& v : param.values)
                for (const QString& type : v.split(',', Qt::SkipEmptyParts)) {
                    if (type.compare("pref", Qt::CaseInsensitive) == 0)
                        pref = true;
                    else if (!(p.name == "EMAIL" &&
                               type.compare("internet", Qt::CaseInsensitive) == 0))
                        values << type;
                }
            if (values.join(',') != param.values.join(','))
                changed = true;
            if (values.isEmpty())
                continue;
            param.values = values;
        }
        params << param;
    }
    if (pref && !p.hasParam("PREF"))
        params << Param{"PREF", {"1"}};
    if (!p.binary && !changed)
        return line;
    p.params = params;
    QString media;
    if (p.binary) {
        const QString type = p.param("TYPE");
        media = type.isEmpty()       ? QString()
                : type.contains('/') ? type.toLower()
                                     : mediaMajor(p.name) + '/' + type.toLower();
        p.params.removeIf(
            [](const Param& param) { return param.name == "TYPE" || param.name == "ENCODING"; });
        p.value = "data:" + media + ";base64," + p.value;
        p.binary = false;
    }
    return keptLine(p, Version::V30);
}

// vCard 4.0 has no LABEL line: the first LABEL of an address block becomes the LABEL
// parameter of the block's first ADR line. A LABEL without an ADR stays a line.
QStringList labelsIntoAddresses(QStringList lines) {
    QHash<QString, qsizetype> adrOf, labelOf;
    QList<std::optional<Property>> parsed;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        try {
            parsed << parseLine(PhysicalLine{0, lines[i].toUtf8()});
        } catch (const CardError&) {
            parsed << std::nullopt;
            continue;
        }
        const Property& p = *parsed.last();
        if (p.name != "ADR" && p.name != "LABEL")
            continue;
        QHash<QString, qsizetype>& first = p.name == "ADR" ? adrOf : labelOf;
        const QString block = addressBlock(p.types());
        if (!first.contains(block))
            first.insert(block, i);
    }
    QList<qsizetype> merged;
    for (auto it = labelOf.cbegin(); it != labelOf.cend(); ++it) {
        const qsizetype adr = adrOf.value(it.key(), -1);
        if (adr < 0 || parsed[adr]->hasParam("LABEL"))
            continue;
        Property address = *parsed[adr];
        QString text = textOf(*parsed[it.value()], Version::V30);
        address.params << Param{"LABEL", {text.replace("\\", "\\\\").replace("\n", "\\n")}};
        lines[adr] = keptLine(address, Version::V30);
        merged << it.value();
    }
    std::sort(merged.begin(), merged.end(), std::greater<>());
    for (const qsizetype i : merged)
        lines.removeAt(i);
    return lines;
}

} // namespace

ParseResult readVCards(const QByteArray& input) {
    ParseResult result;
    QByteArray data = input;
    // Behind a UTF-8 byte-order mark the bytes stay as they are: each value is decoded by
    // its CHARSET, or as UTF-8 when it is valid UTF-8, else as Windows-1252.
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.mid(3);
    else if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        data = fileTextAsUtf8(data);
    if (data.contains('\0')) {
        result.fileError = "not a text file";
        return result;
    }
    const QList<PhysicalLine> lines = splitPhysicalLines(data);
    bool sawCard = false;
    bool inCard = false;
    bool strayReported = false;
    int beginLine = 0;
    QList<PhysicalLine> cardLines;
    int agentDepth = 0;       // cards inside AGENT lines that are open
    QByteArray lastAgentLine; // the embedded card's line before this one
    for (const PhysicalLine& l : lines) {
        if (agentDepth > 0) {
            // The lines of an AGENT's card belong to the AGENT line, and may hold AGENT
            // cards of their own.
            cardLines.last().embedded += l.text + "\r\n";
            if (isMarkerLine(l.text, "BEGIN:VCARD") && isAgentBeforeItsCard(lastAgentLine))
                ++agentDepth;
            else if (isMarkerLine(l.text, "END:VCARD"))
                --agentDepth;
            lastAgentLine = l.text;
            continue;
        }
        if (!inCard) {
            if (isMarkerLine(l.text, "BEGIN:VCARD")) {
                inCard = sawCard = true;
                strayReported = false;
                beginLine = l.number;
                cardLines.clear();
            } else if (!l.text.trimmed().isEmpty() && !strayReported) {
                result.problems.append({l.number, "text outside a card"});
                strayReported = true;
            }
            continue;
        }
        if (isMarkerLine(l.text, "BEGIN:VCARD") && !cardLines.isEmpty() &&
            isAgentBeforeItsCard(cardLines.last().text)) {
            agentDepth = 1;
            cardLines.last().embedded = l.text + "\r\n";
            lastAgentLine = l.text;
        } else if (isMarkerLine(l.text, "BEGIN:VCARD")) {
            result.problems.append({beginLine, "card has no END:VCARD"});
            beginLine = l.number;
            cardLines.clear();
        } else if (isMarkerLine(l.text, "END:VCARD")) {
            inCard = false;
            try {
                result.records.append(readCard(cardLines, beginLine, result.warnings));
            } catch (const CardError& e) {
                result.problems.append({e.line, e.reason});
            }
        } else {
            cardLines.append(l);
        }
    }
    if (inCard)
        result.problems.append({beginLine, "card has no END:VCARD"});
    if (!sawCard) {
        result = {};
        result.fileError = "no vCard in the file (no BEGIN:VCARD line)";
    }
    return result;
}

QByteArray writeVCard(const ContactRecord& r, VCardVersion version) {
    const Version v = version == VCardVersion::V40 ? Version::V40 : Version::V30;
    QByteArray out;
    appendFolded(out, "BEGIN:VCARD");
    appendFolded(out, v == Version::V40 ? "VERSION:4.0" : "VERSION:3.0");
    const CardLines lines = cardLines(r, v);
    const QStringList all = lines.standard + lines.kept;
    for (const QString& text : v == Version::V40 ? labelsIntoAddresses(all) : all)
        appendFolded(out, v == Version::V40 ? lineFor40(text) : text);
    appendFolded(out, "END:VCARD");
    return out;
}

QByteArray writeVCards(const QList<ContactRecord>& records, VCardVersion version) {
    QByteArray out;
    for (const ContactRecord& r : records)
        out += writeVCard(r, version);
    return out;
}

} // namespace twsp::contacts
