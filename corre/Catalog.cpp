/*
 * Builds, once per process, the constant table of item properties and answers lookups on it. The
 * private constructor calls add for every property in display order, merging repeated names, then
 * numbers the column-stored ones. Only after the vector stops growing does it take pointers into
 * it for the column list, the per-kind lists and the cached defs, and fill the two name indexes.
 * find, findFor and forKind read those structures; the static helpers map a kind to its message
 * class or name, give the value an unset property reads as and turn a name into a caption.
 * nowStamp gives the current local time as a day count.
 */
#include "corre/Catalog.h"

#include "outlook/NoDate.h"
#include "outlook/Outlook.h"

#include <QDateTime>
#include <algorithm>

namespace corre {

namespace {
// Each item kind owns one bit of a property's kinds mask, so a property shared by mail and post
// carries kMail | kPost.
constexpr unsigned bit(int itemType) {
    return 1u << itemType;
}
constexpr unsigned kMail = bit(outlook::MailItem);
constexpr unsigned kAppointment = bit(outlook::AppointmentItem);
constexpr unsigned kContact = bit(outlook::ContactItem);
constexpr unsigned kTask = bit(outlook::TaskItem);
constexpr unsigned kJournal = bit(outlook::JournalItem);
constexpr unsigned kNote = bit(outlook::NoteItem);
constexpr unsigned kPost = bit(outlook::PostItem);
constexpr unsigned kDistList = bit(outlook::DistListItem);
// The low eight bits, one for each of the kKindCount kinds that byKind_ indexes, so a kAll
// property lands in every kind's list.
constexpr unsigned kAll = 0xFFu;
constexpr int kKindCount = 8;

using T = PropertyType;
} // namespace

// A function-local static: the table is built on the first call, and the language runs that build
// once even when threads reach it together.
const Catalog& Catalog::get() {
    static const Catalog catalog;
    return catalog;
}

// A name already in the table only gains the new kinds; its first readOnly and storage stand, and
// the type check is an assert, so it runs in debug builds only.
void Catalog::add(const char* name, PropertyType type, unsigned kinds, bool readOnly,
                  PropertyStorage storage) {
    const QString n = QString::fromLatin1(name);
    for (auto& p : props_) {
        if (p.name == n) {
            Q_ASSERT(p.type == type);
            p.kinds |= kinds;
            return;
        }
    }
    PropertyDef def;
    def.name = n;
    def.type = type;
    def.kinds = kinds;
    def.readOnly = readOnly;
    def.storage = storage;
    props_.push_back(def);
}

Catalog::Catalog() {
    // Display order: the subject, then what each kind is about, then the common
    // properties, then what the store keeps itself.
    add("Subject", T::Text, kAll);

    // Contact: name and position, electronic addresses, telephone numbers,
    // postal addresses, then the rest of an address card.
    for (const char* n : {"FullName",
                          "Title",
                          "FirstName",
                          "MiddleName",
                          "LastName",
                          "Suffix",
                          "CompanyName",
                          "JobTitle",
                          "FileAs",
                          "Email1Address",
                          "Email1DisplayName",
                          "Email2Address",
                          "Email2DisplayName",
                          "Email3Address",
                          "Email3DisplayName",
                          "WebPage",
                          "IMAddress",
                          "AssistantTelephoneNumber",
                          "BusinessTelephoneNumber",
                          "Business2TelephoneNumber",
                          "BusinessFaxNumber",
                          "CallbackTelephoneNumber",
                          "CarTelephoneNumber",
                          "CompanyMainTelephoneNumber",
                          "HomeTelephoneNumber",
                          "Home2TelephoneNumber",
                          "HomeFaxNumber",
                          "ISDNNumber",
                          "MobileTelephoneNumber",
                          "OtherTelephoneNumber",
                          "OtherFaxNumber",
                          "PagerNumber",
                          "PrimaryTelephoneNumber",
                          "RadioTelephoneNumber",
                          "TelexNumber",
                          "TTYTDDTelephoneNumber"})
        add(n, T::Text, kContact);
    // Yields 28 names as block + "Address" + part: "Home", "Address" and "City" give
    // "HomeAddressCity", and the empty part gives the whole-address "HomeAddress".
    for (const char* block : {"Business", "Home", "Other", "Mailing"}) {
        for (const char* part :
             {"", "Street", "City", "State", "PostalCode", "Country", "PostOfficeBox"}) {
            const QByteArray n = QByteArray(block) + "Address" + part;
            add(n.constData(), T::Text, kContact);
        }
    }
    for (const char* n : {"Department",
                          "NickName",
                          "Initials",
                          "Email1AddressType",
                          "Email2AddressType",
                          "Email3AddressType",
                          "PersonalHomePage",
                          "BusinessHomePage",
                          "AssistantName",
                          "ManagerName",
                          "Spouse",
                          "Children",
                          "Profession",
                          "OfficeLocation",
                          "Hobby",
                          "Language",
                          "Gender",
                          "GovernmentIDNumber",
                          "CustomerID",
                          "Account",
                          "OrganizationalIDNumber",
                          "ReferredBy",
                          "ComputerNetworkName",
                          "FTPSite",
                          "User1",
                          "User2",
                          "User3",
                          "User4"})
        add(n, T::Text, kContact);
    add("Birthday", T::DateTime, kContact);
    add("Anniversary", T::DateTime, kContact);

    // Mail and post.
    for (const char* n : {"SenderName", "SenderEmailAddress"})
        add(n, T::Text, kMail | kPost);
    for (const char* n : {"To", "Cc", "Bcc", "ReplyRecipientNames", "FlagRequest"})
        add(n, T::Text, kMail);
    add("SentOn", T::DateTime, kMail | kPost);
    add("ReceivedTime", T::DateTime, kMail | kPost);

    // Appointment.
    for (const char* n : {"Location", "Organizer", "RequiredAttendees", "OptionalAttendees"})
        add(n, T::Text, kAppointment);
    add("Start", T::DateTime, kAppointment | kJournal);
    add("End", T::DateTime, kAppointment | kJournal);
    add("Duration", T::Integer, kAppointment | kJournal);
    add("AllDayEvent", T::Bool, kAppointment);
    add("BusyStatus", T::Integer, kAppointment);
    add("ReminderSet", T::Bool, kAppointment | kTask);
    add("ReminderMinutesBeforeStart", T::Integer, kAppointment);

    // Task.
    for (const char* n : {"Owner", "Delegator", "Role", "SchedulePlusPriority"})
        add(n, T::Text, kTask);
    add("StartDate", T::DateTime, kTask);
    add("DueDate", T::DateTime, kTask);
    add("DateCompleted", T::DateTime, kTask);
    add("Complete", T::Bool, kTask);
    add("PercentComplete", T::Integer, kTask);
    add("Status", T::Integer, kTask);
    add("TotalWork", T::Integer, kTask);
    add("ActualWork", T::Integer, kTask);

    // Journal entry.
    for (const char* n : {"Type", "ContactNames"})
        add(n, T::Text, kJournal);

    // Note.
    add("Color", T::Integer, kNote);

    // Distribution list.
    add("DLName", T::Text, kDistList);
    add("Members", T::Text, kDistList);

    // Common to every kind.
    add("Body", T::Text, kAll);
    for (const char* n : {"Categories", "BillingInformation", "Companies", "ConversationIndex",
                          "ConversationTopic", "Mileage"})
        add(n, T::Text, kAll);
    add("Importance", T::Integer, kAll);
    add("Sensitivity", T::Integer, kAll);
    add("NoAging", T::Bool, kAll);
    add("UnRead", T::Bool, kAll);
    // Their storage tag keeps Attachments and EntryID out of the column numbering below.
    add("Attachments", T::Attachments, kAll, true, PropertyStorage::Attachments);
    add("MessageClass", T::Text, kAll);
    add("CreationTime", T::DateTime, kAll, true);
    add("LastModificationTime", T::DateTime, kAll, true);
    add("Size", T::Integer, kAll, true);
    add("EntryID", T::Text, kAll, true, PropertyStorage::EntryId);

    // Only Column-stored properties are numbered, in display order, so Subject, added first, gets
    // column 0 and SQL name "p_Subject", and non-column properties leave no gap.
    int column = 0;
    for (auto& p : props_) {
        if (p.storage == PropertyStorage::Column) {
            p.column = column++;
            p.sqlColumn = "p_" + p.name.toLatin1();
        }
    }
    // Pointers are taken only now that props_ has stopped growing; a push_back after this point
    // could reallocate it and leave columns_, byKind_ and the cached defs pointing at freed
    // memory.
    byKind_.resize(kKindCount);
    for (int i = 0; i < int(props_.size()); ++i) {
        const PropertyDef* p = &props_[i];
        if (p->storage == PropertyStorage::Column)
            columns_.push_back(p);
        // A property joins the list of every kind whose bit it carries, so each list keeps display
        // order.
        for (int k = 0; k < kKindCount; ++k)
            if (p->kinds & bit(k))
                byKind_[k].push_back(p);
        exact_.insert(p->name, i);
        folded_.insert(p->name.toLower(), i);
    }
    // The header's accessors dereference these without a check; each name is added above, so none
    // is null.
    messageClass_ = find(QStringLiteral("MessageClass"));
    subject_ = find(QStringLiteral("Subject"));
    creationTime_ = find(QStringLiteral("CreationTime"));
    lastModificationTime_ = find(QStringLiteral("LastModificationTime"));
    size_ = find(QStringLiteral("Size"));
}

const PropertyDef* Catalog::find(const QString& name) const {
    // Names are nearly always spelt as the table spells them; other letter cases
    // take the slower folded lookup.
    auto it = exact_.constFind(name);
    if (it == exact_.constEnd()) {
        // Example: "entryid" misses exact_ and is found in folded_ as EntryID.
        it = folded_.constFind(name.toLower());
        if (it == folded_.constEnd())
            return nullptr;
    }
    // The pointer points into props_, which no public member changes.
    return &props_[size_t(*it)];
}

const PropertyDef* Catalog::findFor(const QString& name, int itemType) const {
    const PropertyDef* p = find(name);
    // A kind outside 0..7 gives nullptr here, even for a kAll property, so itemType 8 finds
    // nothing.
    if (!p || itemType < 0 || itemType >= kKindCount || !(p->kinds & bit(itemType)))
        return nullptr;
    return p;
}

const std::vector<const PropertyDef*>& Catalog::forKind(int itemType) const {
    // Out-of-range kinds are clamped rather than rejected: -1 reads kind 0's list and 9 reads kind
    // 7's, so at() does not throw.
    return byKind_.at(std::clamp(itemType, 0, kKindCount - 1));
}

QString Catalog::standardMessageClass(int itemType) {
    switch (itemType) {
    case outlook::AppointmentItem:
        return QStringLiteral("IPM.Appointment");
    case outlook::ContactItem:
        return QStringLiteral("IPM.Contact");
    case outlook::TaskItem:
        return QStringLiteral("IPM.Task");
    case outlook::JournalItem:
        return QStringLiteral("IPM.Activity");
    case outlook::NoteItem:
        return QStringLiteral("IPM.StickyNote");
    case outlook::PostItem:
        return QStringLiteral("IPM.Post");
    case outlook::DistListItem:
        return QStringLiteral("IPM.DistList");
    default:
        return QStringLiteral("IPM.Note");
    }
}

QString Catalog::kindName(int itemType) {
    switch (itemType) {
    case outlook::MailItem:
        return QStringLiteral("mail");
    case outlook::AppointmentItem:
        return QStringLiteral("appointment");
    case outlook::ContactItem:
        return QStringLiteral("contact");
    case outlook::TaskItem:
        return QStringLiteral("task");
    case outlook::JournalItem:
        return QStringLiteral("journal entry");
    case outlook::NoteItem:
        return QStringLiteral("note");
    case outlook::PostItem:
        return QStringLiteral("post");
    case outlook::DistListItem:
        return QStringLiteral("distribution list");
    default:
        // Example: 12 gives "unknown kind 12".
        return QStringLiteral("unknown kind %1").arg(itemType);
    }
}

outlook::Value Catalog::defaultValue(const PropertyDef& def) {
    switch (def.type) {
    case PropertyType::Text:
        return outlook::Value(QString());
    case PropertyType::Integer:
        // Outlook's "normal" importance.
        return outlook::Value(qint64(def.name == QLatin1String("Importance") ? 1 : 0));
    case PropertyType::DateTime:
        // An unset date reads as the no-date marker, not as day 0.
        return outlook::Value(outlook::DateTime{outlook::kNoDate});
    case PropertyType::Bool:
        return outlook::Value(false);
    case PropertyType::Attachments:
        return {};
    }
    // Reached only for a type value outside the enumerators, since every case returns.
    return {};
}

QString Catalog::caption(const QString& name) {
    // Special-cased because the splitting rule below would give "Un Read".
    if (name == QLatin1String("UnRead"))
        return QStringLiteral("Unread");
    QString out;
    out.reserve(name.size() + 8);
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (i > 0) {
            const QChar prev = name[i - 1];
            const bool nextLower = i + 1 < name.size() && name[i + 1].isLower();
            // A word starts at a capital after a lower-case letter or digit, at the last capital
            // of a run that is followed by lower case, or at a digit after a letter. "ISDNNumber":
            // the second N follows D but precedes u, so it starts a word, giving "ISDN Number";
            // "DLName" gives "DL Name".
            const bool wordStart = (c.isUpper() && (prev.isLower() || prev.isDigit() ||
                                                    (prev.isUpper() && nextLower))) ||
                                   (c.isDigit() && prev.isLetter());
            if (wordStart)
                out += QLatin1Char(' ');
        }
        out += c;
    }
    return out;
}

outlook::DateTime nowStamp() {
    // The local offset is looked up at most once a minute: asking the time-zone
    // database on every save is what a bulk import would otherwise spend its time on.
    thread_local bool offsetKnown = false;
    thread_local qint64 offsetCheckedAt = 0;
    thread_local qint64 offsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    // Refreshed on the first call, after more than a minute, or when the clock has gone back past
    // the last check, so a change of offset shows up at the next refresh.
    if (!offsetKnown || utcMs - offsetCheckedAt > 60000 || utcMs < offsetCheckedAt) {
        offsetKnown = true;
        // offsetFromUtc is in seconds; scaled to milliseconds and added to UTC it gives local
        // wall-clock time.
        offsetMs = qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
        offsetCheckedAt = utcMs;
    }
    constexpr double kUnixEpochDay = 25569.0; // 1 January 1970 counted from 30 December 1899
    // Example: utcMs 86400000 with offset 3600000 gives 25569 + 90000000 / 86400000 = 25570.0417,
    // one hour into day 25570.
    return {kUnixEpochDay + double(utcMs + offsetMs) / 86400000.0};
}

} // namespace corre
