#include "removal/MergeItems.h"

#include "outlook/NoDate.h"
#include "outlook/Outlook.h"

#include "VCard.h"

#include <QRegularExpression>
#include <QSet>
#include <array>

namespace twsp {

namespace {

// The properties every kind of item shares, at the end of most tables.
#define TWSP_COMMON_MERGE_PROPERTIES                                                               \
    "BillingInformation", "Categories", "Companies", "ConversationIndex", "ConversationTopic",     \
        "Mileage"

#define TWSP_ADDRESS_BLOCK(block)                                                                  \
    block "Address", block "AddressStreet", block "AddressCity", block "AddressState",             \
        block "AddressPostalCode", block "AddressCountry", block "AddressPostOfficeBox"

constexpr std::array noteTable{"SenderName", "To",     "Cc",   "Bcc",
                               "Subject",    "Body",   TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array appointmentTable{"Subject", "Location", "Body", TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array contactTable{
    // Name and position.
    "FullName", "Title", "FirstName", "MiddleName", "LastName", "Suffix", "CompanyName",
    "JobTitle", "FileAs",
    // Electronic addresses.
    "Email1Address", "Email1DisplayName", "Email2Address", "Email2DisplayName", "Email3Address",
    "Email3DisplayName", "WebPage", "IMAddress",
    // Telephone numbers.
    "AssistantTelephoneNumber", "BusinessTelephoneNumber", "Business2TelephoneNumber",
    "BusinessFaxNumber", "CallbackTelephoneNumber", "CarTelephoneNumber",
    "CompanyMainTelephoneNumber", "HomeTelephoneNumber", "Home2TelephoneNumber", "HomeFaxNumber",
    "ISDNNumber", "MobileTelephoneNumber", "OtherTelephoneNumber", "OtherFaxNumber", "PagerNumber",
    "PrimaryTelephoneNumber", "RadioTelephoneNumber", "TelexNumber", "TTYTDDTelephoneNumber",
    "Subject", "Body",
    // Postal addresses.
    TWSP_ADDRESS_BLOCK("Business"), TWSP_ADDRESS_BLOCK("Home"), TWSP_ADDRESS_BLOCK("Other"),
    TWSP_ADDRESS_BLOCK("Mailing"),
    // Common properties.
    TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array taskTable{"Subject", "Owner", "Body", TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array activityTable{"Subject", "Body", TWSP_COMMON_MERGE_PROPERTIES};
constexpr std::array otherTable{"Subject", "Body", "Categories"};

#undef TWSP_ADDRESS_BLOCK
#undef TWSP_COMMON_MERGE_PROPERTIES

static_assert(noteTable.size() == 12 && appointmentTable.size() == 9 &&
              contactTable.size() == 72 && taskTable.size() == 9 && activityTable.size() == 8);

// The single test a value gets: does it equal the empty text?
bool isEmptyText(const outlook::Value& value) {
    return value.isEmpty() || (value.kind() == outlook::Value::Kind::Text && value.text().isEmpty());
}

} // namespace

std::span<const char* const> mergeTableFor(const QString& messageClass) {
    if (messageClass == QLatin1String("IPM.Note"))
        return noteTable;
    if (messageClass == QLatin1String("IPM.Appointment"))
        return appointmentTable;
    if (messageClass == QLatin1String("IPM.Contact"))
        return contactTable;
    if (messageClass == QLatin1String("IPM.Task"))
        return taskTable;
    if (messageClass == QLatin1String("IPM.Activity"))
        return activityTable;
    return otherTable;
}

namespace {

// The contact properties that only "Merge all values" fills, beyond the table.
constexpr std::array allValuesContactExtras{
    "Department",       "NickName",     "Initials",           "PersonalHomePage",
    "BusinessHomePage", "AssistantName", "ManagerName",       "Spouse",
    "Children",         "Profession",   "OfficeLocation",     "Hobby",
    "Language",         "Gender",       "GovernmentIDNumber", "CustomerID",
    "Account",          "OrganizationalIDNumber", "ReferredBy", "ComputerNetworkName",
    "FTPSite",          "User1",        "User2",              "User3",
    "User4",            "Birthday",     "Anniversary"};

// A telephone number's property, its vCard types, and the property of its second slot.
struct PhoneSlot {
    const char* property;
    const char* types;
    const char* second;
};
constexpr std::array phoneSlots{
    PhoneSlot{"BusinessTelephoneNumber", "WORK,VOICE", "Business2TelephoneNumber"},
    PhoneSlot{"Business2TelephoneNumber", "WORK,VOICE", "BusinessTelephoneNumber"},
    PhoneSlot{"HomeTelephoneNumber", "HOME,VOICE", "Home2TelephoneNumber"},
    PhoneSlot{"Home2TelephoneNumber", "HOME,VOICE", "HomeTelephoneNumber"},
    PhoneSlot{"MobileTelephoneNumber", "CELL", nullptr},
    PhoneSlot{"BusinessFaxNumber", "WORK,FAX", nullptr},
    PhoneSlot{"HomeFaxNumber", "HOME,FAX", nullptr},
    PhoneSlot{"OtherFaxNumber", "FAX", nullptr},
    PhoneSlot{"PagerNumber", "PAGER", nullptr},
    PhoneSlot{"CarTelephoneNumber", "CAR", nullptr},
    PhoneSlot{"ISDNNumber", "ISDN", nullptr},
    PhoneSlot{"PrimaryTelephoneNumber", "PREF", nullptr},
    PhoneSlot{"AssistantTelephoneNumber", "X-ASSISTANT", nullptr},
    PhoneSlot{"CallbackTelephoneNumber", "X-CALLBACK", nullptr},
    PhoneSlot{"CompanyMainTelephoneNumber", "WORK,MAIN", nullptr},
    PhoneSlot{"OtherTelephoneNumber", "VOICE", nullptr},
    PhoneSlot{"RadioTelephoneNumber", "X-RADIO", nullptr},
    PhoneSlot{"TelexNumber", "X-TELEX", nullptr},
    PhoneSlot{"TTYTDDTelephoneNumber", "TEXTPHONE", nullptr},
};

bool isEmailOrPhone(const QString& name) {
    if (name.startsWith(QLatin1String("Email")))
        return true;
    return std::any_of(phoneSlots.begin(), phoneSlots.end(),
                       [&](const PhoneSlot& p) { return name == QLatin1String(p.property); });
}

// Unset: an empty text, or Outlook's "no date".
bool lacks(const outlook::Value& value) {
    return isEmptyText(value) ||
           (value.kind() == outlook::Value::Kind::DateTime &&
            value.dateTime().days >= outlook::kNoDate);
}

// ---- kept lines (the store's vCard lines beside the properties) ----------------
//
// A kept line that stands beside a property names it:
// "item1.EMAIL;X-TWSP-FOR=Email1Address;TYPE=HOME:ann@example.com".

const QString kForMarker = QStringLiteral(";X-TWSP-FOR=");

qsizetype nameEnd(const QString& line) {
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line.at(i) == ';' || line.at(i) == ':')
            return i;
    return line.size();
}

// The property a kept line stands beside; "" for a line of its own.
QString decorationKey(const QString& line) {
    const qsizetype end = nameEnd(line);
    if (QStringView(line).mid(end, kForMarker.size()).compare(kForMarker, Qt::CaseInsensitive))
        return {};
    const qsizetype start = end + kForMarker.size();
    qsizetype stop = start;
    while (stop < line.size() && line.at(stop) != ';' && line.at(stop) != ':')
        ++stop;
    return line.mid(start, stop - start);
}

QString withKey(const QString& line, const QString& key) {
    const qsizetype end = nameEnd(line);
    const qsizetype start = end + kForMarker.size();
    qsizetype stop = start;
    while (stop < line.size() && line.at(stop) != ';' && line.at(stop) != ':')
        ++stop;
    return key.isEmpty() ? line.left(end) + line.mid(stop)
                         : line.left(start) + key + line.mid(stop);
}

QStringList keptLines(const outlook::Item& item) {
    return item.extraData().split('\n', Qt::SkipEmptyParts);
}

// Whether a kept line with this key stands beside the property `written`.
bool keyBelongsTo(const QString& key, const QString& written) {
    if (key == written)
        return true;
    // An address's parts ("HomeParts") and its label ("Home") stand beside the block.
    if (key.endsWith(QLatin1String("Parts")))
        return written.startsWith(key.chopped(5) + QLatin1String("Address"));
    return written == key + QLatin1String("Address");
}

QString digitsOf(const QString& number) {
    QString digits;
    for (const QChar c : number)
        if (c.isDigit())
            digits += c;
    return digits.isEmpty() ? number.trimmed().toLower() : digits;
}

QStringList categoryList(const QString& text) {
    QStringList out;
    for (const QString& c : text.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (!c.trimmed().isEmpty())
            out << c.trimmed();
    return out;
}

// The kept lines of the target as the merge changes them.
class KeptLines {
public:
    KeptLines(const outlook::Item& target, const outlook::Item& source)
        : lines_(keptLines(target)), source_(keptLines(source)) {}

    // The duplicate's lines for `sourceKey`, now standing beside `targetKey` of the
    // kept item, whose own lines for it (of a value it no longer holds) go.
    void bring(const QString& sourceKey, const QString& targetKey) {
        QStringList brought;
        QSet<QString> keys;
        for (const QString& line : source_) {
            const QString key = decorationKey(line);
            if (!key.isEmpty() && keyBelongsTo(key, sourceKey)) {
                const QString renamed =
                    sourceKey == targetKey ? key : QString(key).replace(sourceKey, targetKey);
                brought << withKey(line, renamed);
                keys.insert(renamed);
            }
        }
        if (brought.isEmpty())
            return;
        lines_.removeIf([&](const QString& line) { return keys.contains(decorationKey(line)); });
        lines_ += brought;
        changed_ = true;
    }
    // The duplicate's line for `sourceKey` as a line of its own, else `fallback`.
    void keepAsLine(const QString& sourceKey, const QString& fallback) {
        keepAsLines(sourceKey, {fallback});
    }
    void keepAsLines(const QString& sourceKey, const QStringList& fallback) {
        for (const QString& l : source_)
            if (decorationKey(l) == sourceKey) {
                add(withKey(l, {}));
                return;
            }
        for (const QString& line : fallback)
            add(line);
    }
    // Every line of the duplicate that stands beside no property and that the kept item
    // lacks.
    void bringOwnLines() {
        for (const QString& line : source_)
            if (decorationKey(line).isEmpty())
                add(line);
    }
    void save(outlook::Item& target) const {
        if (changed_)
            target.setExtraData(lines_.join('\n'));
    }

private:
    void add(const QString& line) {
        if (!lines_.contains(line)) {
            lines_ << line;
            changed_ = true;
        }
    }
    QStringList lines_;
    const QStringList source_;
    bool changed_ = false;
};

void mergeAllContactValues(outlook::Item& target, const outlook::Item& source,
                           KeptLines& kept, MergeOutcome& outcome) {
    const auto text = [](const outlook::Item& item, const QString& name) {
        return item.property(name).toDisplayText();
    };
    const auto write = [&](const QString& name, const outlook::Value& value) {
        target.setProperty(name, value);
        outcome.written << name;
    };
    // E-mail addresses: each one the kept item lacks into its next free slot.
    QSet<QString> addresses;
    for (int i = 1; i <= 3; ++i)
        addresses.insert(text(target, QString("Email%1Address").arg(i)).trimmed().toLower());
    for (int i = 1; i <= 3; ++i) {
        const QString slot = QString("Email%1").arg(i);
        const QString address = text(source, slot + "Address");
        if (address.trimmed().isEmpty() || addresses.contains(address.trimmed().toLower()))
            continue;
        addresses.insert(address.trimmed().toLower());
        int free = 0;
        for (int j = 1; j <= 3 && !free; ++j)
            if (text(target, QString("Email%1Address").arg(j)).trimmed().isEmpty())
                free = j;
        if (!free) {
            kept.keepAsLine(slot + "Address", "EMAIL;TYPE=INTERNET:" + contacts::escapeText(address));
            continue;
        }
        const QString into = QString("Email%1").arg(free);
        for (const char* part : {"Address", "DisplayName", "AddressType"})
            write(into + part, source.property(slot + part));
        kept.bring(slot + "Address", into + "Address");
    }
    // Telephone numbers: each one the kept item lacks into its slot, else the second
    // slot of its kind, else a kept line.
    QSet<QString> numbers;
    for (const PhoneSlot& p : phoneSlots)
        if (const QString n = text(target, p.property); !n.trimmed().isEmpty())
            numbers.insert(digitsOf(n));
    for (const PhoneSlot& p : phoneSlots) {
        const QString number = text(source, p.property);
        if (number.trimmed().isEmpty() || numbers.contains(digitsOf(number)))
            continue;
        numbers.insert(digitsOf(number));
        QString into;
        if (text(target, p.property).trimmed().isEmpty())
            into = p.property;
        else if (p.second && text(target, p.second).trimmed().isEmpty())
            into = p.second;
        if (into.isEmpty()) {
            kept.keepAsLine(p.property, QString("TEL;TYPE=%1:%2").arg(p.types, contacts::escapeText(number)));
            continue;
        }
        write(into, source.property(p.property));
        kept.bring(p.property, into);
    }
    // Categories: those of both.
    QStringList categories = categoryList(text(target, "Categories"));
    bool more = false;
    for (const QString& c : categoryList(text(source, "Categories")))
        if (!categories.contains(c, Qt::CaseInsensitive)) {
            categories << c;
            more = true;
        }
    if (more) {
        write("Categories", outlook::Value(categories.join(", ")));
        kept.bring("Categories", "Categories");
    }
}

// The properties whose other value a merge of all values does not keep: a card has one
// name, one subject and one file-as name; addresses are kept whole by their own lines.
bool keepsOneValue(const QString& name) {
    static const QStringList names{"FullName", "Title",   "FirstName", "MiddleName",
                                   "LastName", "Suffix",  "Subject",   "FileAs",
                                   "Gender",   "Initials"};
    return names.contains(name) || name.contains(QLatin1String("Address"));
}

// A property's value as the vCard lines export writes for it (without the card's
// frame and name).
QStringList vCardLinesFor(const QString& property, const QString& value) {
    twsp::contacts::ContactRecord record;
    record.set(property, value);
    QString card = QString::fromUtf8(twsp::contacts::writeVCard(record));
    card.replace(QLatin1String("\r\n "), QString());
    QStringList lines;
    for (const QString& line : card.split(QLatin1String("\r\n"), Qt::SkipEmptyParts)) {
        const QString name = line.left(nameEnd(line)).toUpper();
        if (name != QLatin1String("BEGIN") && name != QLatin1String("END") &&
            name != QLatin1String("VERSION") && name != QLatin1String("N") &&
            name != QLatin1String("FN"))
            lines << line;
    }
    return lines;
}

} // namespace

MergeOutcome MergeItems(outlook::Item& target, const outlook::Item& source, MergeMode mode) {
    MergeOutcome outcome;
    try {
        const QString messageClass = target.messageClass();
        const bool all = mode == MergeMode::AllValues && messageClass == QLatin1String("IPM.Contact");
        KeptLines kept(target, source);
        if (all)
            mergeAllContactValues(target, source, kept, outcome);
        QStringList names;
        for (const char* name : mergeTableFor(messageClass))
            names << QString::fromLatin1(name);
        if (all) {
            names.removeIf([](const QString& n) {
                return isEmailOrPhone(n) || n == QLatin1String("Categories");
            });
            for (const char* name : allValuesContactExtras)
                names << QString::fromLatin1(name);
        }
        for (const QString& property : names) {
            if (all && !lacks(target.property(property))) {
                // Another text of the duplicate is kept beside the kept item's.
                const outlook::Value theirs = source.property(property);
                const outlook::Value ours = target.property(property);
                if (!lacks(theirs) && theirs.kind() == outlook::Value::Kind::Text &&
                    !keepsOneValue(property) &&
                    theirs.text().trimmed().compare(ours.toDisplayText().trimmed(),
                                                    Qt::CaseInsensitive) != 0)
                    kept.keepAsLines(property, vCardLinesFor(property, theirs.text()));
                continue;
            }
            if (!all && !isEmptyText(target.property(property)))
                continue;
            // The duplicate's value is taken as it is, an empty one too.
            const outlook::Value value = source.property(property);
            target.setProperty(property, value);
            outcome.written << property;
            if (!lacks(value))
                kept.bring(property, property);
        }
        if (all)
            kept.bringOwnLines();
        kept.save(target);
    } catch (const std::exception& e) {
        outcome.failure = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.failure = QStringLiteral("an unknown failure");
    }
    return outcome;
}

} // namespace twsp
