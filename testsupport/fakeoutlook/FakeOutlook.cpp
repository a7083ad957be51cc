/*
 * Implements an in-memory message store behind the messaging interfaces. A Profile owns the
 * stores, each store owns a tree of FolderData, and each folder owns its ItemData. The Fake
 * classes are thin views that hold the shared Profile pointer and a raw pointer into that tree, so
 * every session made on one profile sees the same data. Most interface calls first go through
 * Profile::enter, which counts the call and throws any failure a test injected with fail. Per-kind
 * property tables decide which names an item knows and what an unset value is, and removed items
 * are handed to the profile so that views still pointing at them stay valid.
 */
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include "outlook/NoDate.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace fakeoutlook {

using outlook::Error;
using outlook::Value;

namespace {

// The unset value of every date property is kNoDate wrapped as a DateTime, and save compares
// against it to spot a creation time that was never set.
const Value kNoDateValue{outlook::DateTime{outlook::kNoDate}};

void addTexts(Properties& properties, std::initializer_list<const char*> names) {
    for (const char* name : names)
        properties.insert(QString::fromLatin1(name), Value(QString()));
}

void addValues(Properties& properties, std::initializer_list<const char*> names,
               const Value& unset) {
    for (const char* name : names)
        properties.insert(QString::fromLatin1(name), unset);
}

// The message store's property table (corre/Catalog.cpp), kind by kind.
Properties commonProperties() {
    // Every kind starts from this table; Importance 1, the other integers 0 and false are what a
    // new item reads.
    Properties p;
    addTexts(p, {"Subject", "Body", "Categories", "BillingInformation", "Companies",
                 "ConversationIndex", "ConversationTopic", "Mileage"});
    p.insert(QStringLiteral("Importance"), Value(qint64(1))); // "normal"
    p.insert(QStringLiteral("Sensitivity"), Value(qint64(0)));
    p.insert(QStringLiteral("Size"), Value(qint64(0)));
    addValues(p, {"NoAging", "UnRead"}, Value(false));
    addValues(p, {"CreationTime", "LastModificationTime"}, kNoDateValue);
    return p;
}

Properties contactProperties() {
    Properties p = commonProperties();
    addTexts(p, {"FullName",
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
                 "TTYTDDTelephoneNumber",
                 "Department",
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
                 "User4"});
    // Builds 28 address fields, 4 blocks times 7 parts, from BusinessAddress through
    // MailingAddressPostOfficeBox; the empty part gives the whole-address field.
    for (const char* block : {"Business", "Home", "Other", "Mailing"})
        for (const char* part :
             {"", "Street", "City", "State", "PostalCode", "Country", "PostOfficeBox"})
            p.insert(QLatin1String(block) + QLatin1String("Address") + QLatin1String(part),
                     Value(QString()));
    addValues(p, {"Birthday", "Anniversary"}, kNoDateValue);
    return p;
}

Properties kindProperties(int itemType) {
    // The kinds below add to the common table, while contacts build their own table from the same
    // base.
    Properties p = commonProperties();
    switch (itemType) {
    case outlook::ContactItem:
        return contactProperties();
    case outlook::MailItem:
    case outlook::PostItem:
        addTexts(p, {"SenderName", "SenderEmailAddress"});
        addValues(p, {"SentOn", "ReceivedTime"}, kNoDateValue);
        // Post items get the sender fields but not the recipient ones, which only mail items have.
        if (itemType == outlook::MailItem)
            addTexts(p, {"To", "Cc", "Bcc", "ReplyRecipientNames", "FlagRequest"});
        break;
    case outlook::AppointmentItem:
        addTexts(p, {"Location", "Organizer", "RequiredAttendees", "OptionalAttendees"});
        addValues(p, {"Start", "End"}, kNoDateValue);
        addValues(p, {"Duration", "BusyStatus", "ReminderMinutesBeforeStart"}, Value(qint64(0)));
        addValues(p, {"AllDayEvent", "ReminderSet"}, Value(false));
        break;
    case outlook::TaskItem:
        addTexts(p, {"Owner", "Delegator", "Role", "SchedulePlusPriority"});
        addValues(p, {"StartDate", "DueDate", "DateCompleted"}, kNoDateValue);
        addValues(p, {"Complete", "ReminderSet"}, Value(false));
        addValues(p, {"PercentComplete", "Status", "TotalWork", "ActualWork"}, Value(qint64(0)));
        break;
    case outlook::JournalItem:
        addTexts(p, {"Type", "ContactNames"});
        addValues(p, {"Start", "End"}, kNoDateValue);
        p.insert(QStringLiteral("Duration"), Value(qint64(0)));
        break;
    case outlook::NoteItem:
        p.insert(QStringLiteral("Color"), Value(qint64(0)));
        break;
    case outlook::DistListItem:
        addTexts(p, {"DLName", "Members"});
        break;
    // Unknown kinds know only the common fields.
    default:
        break;
    }
    return p;
}

// Set by the store, never by a caller.
bool isReadOnly(const QString& name) {
    // Names compare without regard to case, so setProperty("entryid", ...) is refused as well.
    for (const char* readOnly :
         {"EntryID", "CreationTime", "LastModificationTime", "Size", "Attachments"})
        if (name.compare(QLatin1String(readOnly), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The name as `properties` spells it, or empty when it is not there. Names match
// without regard to case, as the message store's do.
QString knownName(const Properties& properties, const QString& name) {
    // An exact match is tried first, and the scan below runs only for another spelling, so
    // "firstname" gives "FirstName".
    if (properties.contains(name))
        return name;
    for (auto it = properties.keyBegin(); it != properties.keyEnd(); ++it)
        if (it->compare(name, Qt::CaseInsensitive) == 0)
            return *it;
    return {};
}

outlook::DateTime now() {
    constexpr double kUnixEpochDay = 25569.0; // 1 January 1970 counted from 30 December 1899
    const QDateTime local = QDateTime::currentDateTime();
    // The zone offset is added so the day count is in local time: at UTC+2, 00:30 local counts as
    // 00:30, not as 22:30 of the day before.
    const qint64 ms = local.toMSecsSinceEpoch() + qint64(local.offsetFromUtc()) * 1000;
    // Example: noon local time on 2 January 1970 is 129600000 ms, which gives 25569 + 1.5 =
    // 25570.5.
    return {kUnixEpochDay + double(ms) / 86400000.0};
}

bool sameStoreId(const QString& given, const QString& storeId) {
    // Only the given ID is trimmed, and the comparison ignores case, so " s0000000a " matches
    // S0000000A.
    return given.trimmed().compare(storeId, Qt::CaseInsensitive) == 0;
}

// Depth-first: checks the folder itself, then each subtree in order, and gives null when no folder
// in the tree has that ID.
FolderData* findFolderIn(FolderData* folder, const QString& entryId) {
    if (folder->entryId == entryId)
        return folder;
    for (auto& f : folder->subfolders)
        if (FolderData* found = findFolderIn(f.get(), entryId))
            return found;
    return nullptr;
}

// Checks a folder's own items before descending, so the search covers the whole tree under the
// folder.
ItemData* findItemIn(FolderData* folder, const QString& entryId) {
    for (auto& i : folder->items)
        if (i->entryId == entryId)
            return i.get();
    for (auto& f : folder->subfolders)
        if (ItemData* found = findItemIn(f.get(), entryId))
            return found;
    return nullptr;
}

} // namespace

const Properties& unsetProperties(int itemType) {
    // Built once, on first use, with one table per kind from MailItem through DistListItem.
    static const std::vector<Properties> byKind = [] {
        std::vector<Properties> kinds;
        for (int kind = outlook::MailItem; kind <= outlook::DistListItem; ++kind)
            kinds.push_back(kindProperties(kind));
        return kinds;
    }();
    // The kind is clamped to the table's range, so a kind below 0 reads the first table and one
    // beyond the end reads the last.
    return byKind.at(size_t(std::clamp(itemType, 0, int(byKind.size()) - 1)));
}

// Any kind not listed, mail included, gets IPM.Note.
QString standardMessageClass(int itemType) {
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

// --- Data -------------------------------------------------------------------------

FolderData& FolderData::addFolder(const QString& folderName, int itemType) {
    // The new folder takes its parent's store and an F-prefixed ID. The subfolders list owns it,
    // so the returned reference lives as long as the folder stays in the tree.
    auto f = std::make_unique<FolderData>();
    f->name = folderName;
    f->defaultItemType = itemType;
    f->parent = this;
    f->store = store;
    f->entryId = store->profile->newEntryId(QLatin1Char('F'));
    subfolders.push_back(std::move(f));
    return *subfolders.back();
}

ItemData& FolderData::addItem(const QString& messageClass, const Properties& properties) {
    // Items start from the common table only, and callers pass any kind-specific names in
    // properties.
    static const Properties common = commonProperties();
    auto i = std::make_unique<ItemData>();
    i->entryId = store->profile->newEntryId(QLatin1Char('I'));
    i->messageClass = messageClass;
    // The kind is the folder's default, and addContact overrides it afterwards.
    i->itemType = defaultItemType;
    i->properties = common;
    // Made when it was put here, as a saved item of the store would be.
    const Value made(now());
    // These stamps go in before the given properties, so a caller's own times replace them.
    i->properties[QStringLiteral("CreationTime")] = made;
    i->properties[QStringLiteral("LastModificationTime")] = made;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        i->properties.insert(it.key(), it.value());
    i->folder = this;
    items.push_back(std::move(i));
    return *items.back();
}

ItemData& FolderData::addContact(const Properties& properties) {
    // Starts from the full contact table, so property and setProperty know every contact field.
    Properties known = unsetProperties(outlook::ContactItem);
    // Unless given, the times are those addItem stamps.
    known.remove(QStringLiteral("CreationTime"));
    known.remove(QStringLiteral("LastModificationTime"));
    for (auto it = properties.begin(); it != properties.end(); ++it)
        known.insert(it.key(), it.value());
    ItemData& item = addItem(QStringLiteral("IPM.Contact"), known);
    item.itemType = outlook::ContactItem;
    return item;
}

QString FolderData::path() const {
    // Example: a folder Contacts under the root of store Archive gives \\Archive\Contacts, and the
    // root's own name never appears.
    if (!parent)
        return QStringLiteral("\\\\") + store->name;
    return parent->path() + QLatin1Char('\\') + name;
}

FolderData& StoreData::deletedItems() {
    for (auto& f : root->subfolders)
        if (f->name == QLatin1String("Deleted Items"))
            return *f;
    // Made on first use, as a mail folder under the root, when the store has none.
    return root->addFolder(QStringLiteral("Deleted Items"), outlook::MailItem);
}

Profile::Profile() = default;
Profile::~Profile() = default;

StoreData& Profile::addStore(const QString& name, int kind) {
    auto s = std::make_unique<StoreData>();
    s->name = name;
    s->kind = kind;
    s->profile = this;
    // Stores get S, folders F and items I, all numbered from one profile counter, so no two IDs
    // are alike.
    s->entryId = newEntryId(QLatin1Char('S'));
    s->root = std::make_unique<FolderData>();
    // Every store's root gets this name, whatever the store is called.
    s->root->name = QStringLiteral("Top of Personal Folders");
    s->root->store = s.get();
    s->root->entryId = newEntryId(QLatin1Char('F'));
    stores_.push_back(std::move(s));
    return *stores_.back();
}

StoreData* Profile::findStore(const QString& entryId) const {
    for (auto& s : stores_)
        if (sameStoreId(entryId, s->entryId))
            return s.get();
    return nullptr;
}

FolderData* Profile::findFolder(const QString& entryId) const {
    for (auto& s : stores_)
        if (FolderData* f = findFolderIn(s->root.get(), entryId))
            return f;
    return nullptr;
}

ItemData* Profile::findItem(const QString& entryId) const {
    // An empty ID finds nothing and no tree is searched.
    if (entryId.isEmpty())
        return nullptr;
    for (auto& s : stores_)
        if (ItemData* i = findItemIn(s->root.get(), entryId))
            return i;
    return nullptr;
}

void Profile::fail(const QString& operation, const QString& objectId, int times) {
    // times is how many matching calls fail: a positive count runs down to 0, 0 fails none, and a
    // negative count fails every matching call.
    failures_.push_back({operation, objectId, times});
}

void Profile::clearFailures() {
    failures_.clear();
}

void Profile::enter(const QString& operation, const QString& objectId) {
    // The count goes up before the failure check, so a call that fails is still counted.
    ++calls_[operation];
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        // A failure with an empty objectId matches any object, and the first matching rule with
        // calls left is the one that throws.
        if (it->operation != operation || (!it->objectId.isEmpty() && it->objectId != objectId))
            continue;
        if (it->times == 0)
            continue;
        if (it->times > 0)
            --it->times;
        throw Error(QStringLiteral("%1 failed on %2 (injected)").arg(operation, objectId));
    }
}

QString Profile::newEntryId(QChar prefix) {
    // Eight upper-case hex digits follow the prefix: a counter value of 26 gives I0000001A.
    return QString(prefix) + QStringLiteral("%1").arg(nextId_++, 8, 16, QLatin1Char('0')).toUpper();
}

// --- Interfaces -------------------------------------------------------------------

namespace {

using ProfilePtr = std::shared_ptr<Profile>;

// Declared ahead because FakeItem and FakeFolders make folders before FakeFolder is defined.
std::unique_ptr<outlook::Folder> makeFolder(ProfilePtr profile, FolderData* data);

class FakeAttachments : public outlook::Attachments {
public:
    // Works on the item's own attachment list, so an add shows at once through every view of that
    // item.
    FakeAttachments(ProfilePtr profile, ItemData* item) : p_(std::move(profile)), item_(item) {}
    int count() const override { return int(item_->attachments.size()); }
    // Positions are 1-based, and both reads go through at, which throws outside 1..count.
    QString fileName(int position) const override { return at(position).fileName; }
    QByteArray data(int position) const override { return at(position).data; }
    void add(const QString& fileName, const QByteArray& data) override {
        p_->enter(QStringLiteral("Attachments::add"), item_->entryId);
        // Blank names are refused after the failure hook has run, so the call is counted either
        // way.
        if (fileName.trimmed().isEmpty())
            throw Error(QStringLiteral("an attachment needs a file name"));
        item_->attachments.push_back({fileName, data});
    }

private:
    const AttachmentData& at(int position) const {
        if (position < 1 || position > count())
            throw Error(QStringLiteral("no attachment %1").arg(position));
        return item_->attachments[size_t(position - 1)];
    }
    ProfilePtr p_;
    ItemData* item_;
};

QString htmlEscaped(const QString& text) {
    // Qt's escaping covers <, >, & and double quotes; apostrophes become &#39; and each line break
    // becomes <br> followed by a newline.
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    // CRLF is folded first, so no stray carriage return is left in front of the <br>.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
    return out;
}

class FakeItem : public outlook::Item {
public:
    // A view of data already in a folder, which owns that data.
    FakeItem(ProfilePtr profile, ItemData* data) : p_(std::move(profile)), d_(data) {}
    // A new item that exists in its folder once saved.
    FakeItem(ProfilePtr profile, std::unique_ptr<ItemData> unsaved)
        : p_(std::move(profile)), d_(unsaved.get()), unsaved_(std::move(unsaved)) {}

    QString entryId() const override {
        // Reading the entry ID goes through the failure hook, unlike storeId and messageClass.
        p_->enter(QStringLiteral("Item::entryId"), d_->entryId);
        return d_->entryId;
    }
    // Follows the data's folder to its store, so after a move this gives the new store.
    QString storeId() const override { return d_->folder->store->entryId; }
    QString messageClass() const override { return d_->messageClass; }
    int itemType() const override { return d_->itemType; }
    // Goes through property, so an injected Item::property failure also hits subject.
    QString subject() const override { return property(QStringLiteral("Subject")).toDisplayText(); }
    void setSubject(const QString& subject) override {
        setProperty(QStringLiteral("Subject"), subject);
    }
    outlook::DateTime creationTime() const override { return dateTime("CreationTime"); }
    outlook::DateTime lastModificationTime() const override {
        return dateTime("LastModificationTime");
    }
    // Gives 0 when Size holds anything but an integer.
    qint32 size() const override {
        const Value v = property(QStringLiteral("Size"));
        return v.kind() == Value::Kind::Integer ? qint32(v.integer()) : 0;
    }
    std::unique_ptr<outlook::Folder> parent() override {
        p_->enter(QStringLiteral("Item::parent"), d_->entryId);
        requireAlive();
        return makeFolder(p_, d_->folder);
    }
    Value property(const QString& name) const override {
        p_->enter(QStringLiteral("Item::property"), d_->entryId);
        // EntryID, MessageClass and Attachments come from the item's own fields, not from its
        // property table.
        if (name.compare(QLatin1String("EntryID"), Qt::CaseInsensitive) == 0)
            return d_->entryId;
        if (name.compare(QLatin1String("MessageClass"), Qt::CaseInsensitive) == 0)
            return d_->messageClass;
        if (name.compare(QLatin1String("Attachments"), Qt::CaseInsensitive) == 0)
            return Value(
                std::shared_ptr<outlook::Attachments>(std::make_shared<FakeAttachments>(p_, d_)));
        // Unknown names throw instead of reading empty, so a contact has no To.
        const QString key = knownName(d_->properties, name);
        if (key.isEmpty())
            throw Error(QStringLiteral("%1 has no property \"%2\"").arg(describe(), name));
        return d_->properties.value(key);
    }
    void setProperty(const QString& name, const Value& value) override {
        p_->enter(QStringLiteral("Item::setProperty"), d_->entryId);
        requireAlive();
        // MessageClass skips the read-only and kind checks, and a blank value falls back to the
        // standard class, so a contact's class goes back to IPM.Contact.
        if (name.compare(QLatin1String("MessageClass"), Qt::CaseInsensitive) == 0) {
            const bool blank = value.isEmpty() || value.toDisplayText().trimmed().isEmpty();
            d_->messageClass = blank ? standardMessageClass(d_->itemType) : value.text();
            return;
        }
        if (isReadOnly(name))
            throw Error(
                QStringLiteral("the property \"%1\" of %2 is read-only").arg(name, describe()));
        const QString key = knownName(d_->properties, name);
        if (key.isEmpty())
            throw Error(QStringLiteral("%1 has no property \"%2\"").arg(describe(), name));
        // The unset value in the item kind's table fixes which kind of value the property takes.
        const Value unset = unsetProperties(d_->itemType).value(key);
        // A kind mismatch counts only when both values are set, and an empty value is stored as
        // the unset one, so an emptied Importance reads 1 again.
        if (!value.isEmpty() && !unset.isEmpty() && value.kind() != unset.kind())
            throw Error(QStringLiteral("the property \"%1\" of %2 takes another kind of value")
                            .arg(name, describe()));
        d_->properties[key] = value.isEmpty() ? unset : value;
    }
    std::shared_ptr<outlook::Attachments> attachments() override {
        return std::make_shared<FakeAttachments>(p_, d_);
    }
    QString extraData() const override { return d_->extraData; }
    void setExtraData(const QString& data) override {
        requireAlive();
        d_->extraData = data;
    }
    void save() override {
        p_->enter(QStringLiteral("Item::save"), d_->entryId);
        requireAlive();
        const Value modified(now());
        d_->properties[QStringLiteral("LastModificationTime")] = modified;
        // A creation time that is empty or still at kNoDate takes the save time, so an item
        // without one gets it on its first save.
        const Value created = d_->properties.value(QStringLiteral("CreationTime"));
        if (created.isEmpty() || created == kNoDateValue)
            d_->properties[QStringLiteral("CreationTime")] = modified;
        // Size is worked out again at each save, not at each change.
        d_->properties[QStringLiteral("Size")] = Value(computeSize());
        // The first save of a new item gives it its entry ID and puts it into its folder; later
        // saves only stamp the times again.
        if (unsaved_) {
            d_->entryId = p_->newEntryId(QLatin1Char('I'));
            d_->folder->items.push_back(std::move(unsaved_));
        }
        ++d_->saveCount;
    }
    void remove(int flags) override {
        p_->enter(QStringLiteral("Item::remove"), d_->entryId);
        requireSaved();
        // Outside Deleted Items the item moves there; inside it, as with RemovePermanently, the
        // item is detached for good.
        if (flags == outlook::RemoveToDeletedItems) {
            FolderData& deleted = d_->folder->store->deletedItems();
            if (&deleted != d_->folder) {
                moveTo(deleted);
                return;
            }
        } else if (flags != outlook::RemovePermanently) {
            // Any other flag throws before anything changes.
            throw Error(QStringLiteral("%1 is not a delete flag (0 or 1)").arg(flags));
        }
        detach();
    }
    std::unique_ptr<outlook::Item> move(outlook::Folder& target) override {
        p_->enter(QStringLiteral("Item::move"), d_->entryId);
        requireSaved();
        // The target is found again by its entry ID, so only that ID matters, not which object
        // supplies it.
        FolderData* to = p_->findFolder(target.entryId());
        if (!to)
            throw Error(QStringLiteral("cannot move %1: no such folder").arg(describe()));
        if (to->store == d_->folder->store) {
            // Within a store the same ItemData moves, so its entry ID and every open view of it
            // follow.
            moveTo(*to);
            return std::make_unique<FakeItem>(p_, d_);
        }
        // Another store: a new item there, the original gone.
        auto copy = std::make_unique<ItemData>(*d_);
        copy->entryId = p_->newEntryId(QLatin1Char('I'));
        copy->folder = to;
        copy->saveCount = 0;
        copy->displayCount = 0;
        ItemData* moved = copy.get();
        to->items.push_back(std::move(copy));
        detach();
        return std::make_unique<FakeItem>(p_, moved);
    }
    void saveAs(const QString& path, int format) override {
        p_->enter(QStringLiteral("Item::saveAs"), d_->entryId);
        requireAlive();
        if (format != outlook::SaveAsHtml)
            throw Error(QStringLiteral("cannot save %1 in format %2; only 5 (HTML) is known")
                            .arg(describe())
                            .arg(format));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves any earlier file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(html().toUtf8()) < 0 || !file.commit())
            throw Error(QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString()));
    }
    void display() override {
        p_->enter(QStringLiteral("Item::display"), d_->entryId);
        requireAlive();
        // Only counted, so tests can tell that the item was shown.
        ++d_->displayCount;
    }

private:
    outlook::DateTime dateTime(const char* name) const {
        const Value v = property(QLatin1String(name));
        // A value of another kind reads as a default DateTime.
        return v.kind() == Value::Kind::DateTime ? v.dateTime() : outlook::DateTime{};
    }
    QString describe() const {
        // An unsaved item has no entry ID yet, so messages call it not saved yet.
        const QString id = d_->entryId.isEmpty() ? QStringLiteral("not saved yet") : d_->entryId;
        return QStringLiteral("the item \"%1\" (%2)")
            .arg(d_->properties.value(QStringLiteral("Subject")).toDisplayText(), id);
    }
    void requireAlive() const {
        if (d_->removed)
            throw Error(QStringLiteral("%1 was deleted").arg(describe()));
    }
    void requireSaved() const {
        requireAlive();
        // remove and move need the item in a folder, and an unsaved one exists only in unsaved_.
        if (unsaved_)
            throw Error(QStringLiteral("%1 is not saved yet").arg(describe()));
    }
    qint64 computeSize() const {
        // 256 plus 2 per character of extra data, 16 per property plus 2 per text character, and
        // 64 per attachment plus 2 per name character plus its data; one 3-letter text property
        // alone gives 256 + 16 + 6 = 278.
        qint64 size = 256 + 2 * qint64(d_->extraData.size());
        for (const Value& v : d_->properties)
            size += 16 + (v.kind() == Value::Kind::Text ? 2 * qint64(v.text().size()) : 0);
        for (const AttachmentData& a : d_->attachments)
            size += 64 + 2 * qint64(a.fileName.size()) + a.data.size();
        return size;
    }
    // The item's set values, each escaped: what "save as" writes and a preview shows.
    QString html() const {
        // The subject titles the page, and an item without one falls back to FullName.
        QString title = d_->properties.value(QStringLiteral("Subject")).toDisplayText();
        if (title.isEmpty())
            title = d_->properties.value(QStringLiteral("FullName")).toDisplayText();
        QString out = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                     "<title>%1</title>\n</head>\n<body>\n<h1>%1</h1>\n<table>\n")
                          .arg(htmlEscaped(title));
        for (auto it = d_->properties.begin(); it != d_->properties.end(); ++it) {
            // Only non-empty texts become rows, so numbers, dates and booleans are left out.
            if (it->kind() != Value::Kind::Text || it->text().isEmpty())
                continue;
            out += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n")
                       .arg(htmlEscaped(it.key()), htmlEscaped(it->text()));
        }
        QStringList names;
        for (const AttachmentData& a : d_->attachments)
            names << a.fileName;
        if (!names.isEmpty())
            out += QStringLiteral("<tr><th>Attachments</th><td>%1</td></tr>\n")
                       .arg(htmlEscaped(names.join(QStringLiteral("; "))));
        return out + QStringLiteral("</table>\n</body>\n</html>\n");
    }
    // Takes the item out of its folder, keeping its data alive for objects that
    // still refer to it.
    std::unique_ptr<ItemData> take() {
        // Precondition: d_ is in its folder's list; remove and move call requireSaved first, so an
        // unsaved item never gets here.
        auto& items = d_->folder->items;
        auto it =
            std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.get() == d_; });
        std::unique_ptr<ItemData> owned = std::move(*it);
        items.erase(it);
        return owned;
    }
    void moveTo(FolderData& target) {
        // The folder pointer changes too, so storeId and parent follow the move.
        auto owned = take();
        owned->folder = &target;
        target.items.push_back(std::move(owned));
    }
    // The data keeps its folder, so that the item still tells its store.
    void detach() {
        // The profile takes ownership, so d_ still points at live data, and the removed flag makes
        // later writes throw.
        p_->keepRemoved(take());
        d_->removed = true;
    }

    ProfilePtr p_;
    ItemData* d_;
    // Owns the data of an item made by Items::add until save hands it to its folder; d_ points at
    // the same data either way.
    std::unique_ptr<ItemData> unsaved_;
};

class FakeTableRows : public outlook::TableRows {
public:
    FakeTableRows(QStringList columns, std::vector<std::vector<Value>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    QStringList columnNames() const override { return columns_; }
    // Starts before the first row, so the first next() moves to row 0, and it gives false once
    // past the last row.
    bool next() override { return ++current_ < int(rows_.size()); }
    Value value(int column) const override {
        // Reading before next() or after the last row throws, as does a column outside the query's
        // list.
        if (current_ < 0 || current_ >= int(rows_.size()) || column < 0 ||
            column >= columns_.size())
            throw Error(QStringLiteral("no table cell %1").arg(column));
        return rows_[size_t(current_)][size_t(column)];
    }
    int rowCount() const override { return int(rows_.size()); }

private:
    QStringList columns_;
    std::vector<std::vector<Value>> rows_;
    int current_ = -1;
};

// What a column of a contents-table query reads.
enum class ColumnKind { EntryId, MessageClass, Attachments, Property };

class FakeItems : public outlook::Items {
public:
    FakeItems(ProfilePtr profile, FolderData* folder) : p_(std::move(profile)), f_(folder) {}
    int count() const override {
        p_->enter(QStringLiteral("Items::count"), f_->entryId);
        return int(f_->items.size());
    }
    std::unique_ptr<outlook::Item> item(int position) override {
        p_->enter(QStringLiteral("Items::item"), f_->entryId);
        // Positions are 1-based.
        if (position < 1 || position > int(f_->items.size()))
            throw Error(QStringLiteral("no item %1").arg(position));
        return std::make_unique<FakeItem>(p_, f_->items[size_t(position - 1)].get());
    }
    std::unique_ptr<outlook::Item> add(const QString& messageClass) override {
        p_->enter(QStringLiteral("Items::add"), f_->entryId);
        auto data = std::make_unique<ItemData>();
        data->itemType = f_->defaultItemType;
        // A blank class takes the standard one for the folder's kind, and a given class is
        // trimmed.
        data->messageClass = messageClass.trimmed().isEmpty()
                                 ? standardMessageClass(f_->defaultItemType)
                                 : messageClass.trimmed();
        // New items know the full table of their folder's kind, unlike addItem, which starts from
        // the common table.
        data->properties = unsetProperties(f_->defaultItemType);
        const Value created(now());
        data->properties[QStringLiteral("CreationTime")] = created;
        data->properties[QStringLiteral("LastModificationTime")] = created;
        data->folder = f_;
        // Not in the folder yet: it gets its entry ID and its place at its first save.
        return std::make_unique<FakeItem>(p_, std::move(data));
    }
    std::unique_ptr<outlook::TableRows> executeQuery(const QString& query) override {
        // Recorded before the failure hook, so tests also see queries that failed.
        p_->queries << query;
        p_->enter(QStringLiteral("Items::executeQuery"), f_->entryId);
        // Only SELECT <columns> from Folder is accepted, with an optional semicolon, and anything
        // else throws.
        static const QRegularExpression shape(
            QStringLiteral("^\\s*SELECT\\s+(.+)\\s+from\\s+Folder\\s*;?\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = shape.match(query);
        if (!m.hasMatch())
            throw Error(QStringLiteral("bad query %1").arg(query));
        // Column names are given back as the query wrote them, quotes included.
        QStringList columns;
        std::vector<std::pair<ColumnKind, QString>> reads;
        const Properties& known = unsetProperties(f_->defaultItemType);
        // Columns are split at commas, and a quoted name loses its quotes for matching only.
        for (const QString& written : m.captured(1).split(QLatin1Char(','))) {
            const QString column = written.trimmed();
            const bool quoted = column.startsWith(QLatin1Char('"'));
            QString name = column;
            name.remove(QLatin1Char('"'));
            columns << column;
            // The long-term column counts only when quoted, and both it and EntryID read the entry
            // ID.
            if (name.compare(QLatin1String("EntryID"), Qt::CaseInsensitive) == 0 ||
                (quoted &&
                 name.compare(QLatin1String(kLongTermEntryIdColumn), Qt::CaseInsensitive) == 0))
                reads.emplace_back(ColumnKind::EntryId, QString());
            else if (name.compare(QLatin1String("MessageClass"), Qt::CaseInsensitive) == 0)
                reads.emplace_back(ColumnKind::MessageClass, QString());
            else if (name.compare(QLatin1String("Attachments"), Qt::CaseInsensitive) == 0)
                reads.emplace_back(ColumnKind::Attachments, QString());
            else if (const QString key = knownName(known, name); !key.isEmpty())
                reads.emplace_back(ColumnKind::Property, key);
            else
                throw Error(QStringLiteral("the query on the folder \"%1\" failed: no column "
                                           "\"%2\"")
                                .arg(f_->name, name));
        }
        std::vector<std::vector<Value>> rows;
        for (auto& item : f_->items) {
            std::vector<Value> row;
            for (const auto& [kind, name] : reads) {
                Value v;
                if (kind == ColumnKind::EntryId) {
                    v = item->entryId;
                } else if (kind == ColumnKind::MessageClass) {
                    v = item->messageClass;
                } else if (kind == ColumnKind::Attachments) {
                    // Attachment file names are run together with no separator.
                    QString names;
                    for (const AttachmentData& a : item->attachments)
                        names += a.fileName;
                    v = names;
                } else {
                    // An item without the column's property reads the kind's unset value.
                    v = item->properties.value(name, known.value(name));
                }
                // The table holds the first 255 characters of a text only.
                if (v.kind() == Value::Kind::Text)
                    v = v.text().left(255);
                row.push_back(v);
            }
            rows.push_back(std::move(row));
        }
        return std::make_unique<FakeTableRows>(columns, std::move(rows));
    }

private:
    static constexpr const char* kLongTermEntryIdColumn =
        "http://schemas.microsoft.com/mapi/proptag/0x66700102";
    ProfilePtr p_;
    FolderData* f_;
};

class FakeFolders : public outlook::Folders {
public:
    FakeFolders(ProfilePtr profile, FolderData* folder) : p_(std::move(profile)), f_(folder) {}
    int count() const override {
        p_->enter(QStringLiteral("Folders::count"), f_->entryId);
        return int(f_->subfolders.size());
    }
    std::unique_ptr<outlook::Folder> item(int index) override {
        p_->enter(QStringLiteral("Folders::item"), f_->entryId);
        if (index < 1 || index > int(f_->subfolders.size()))
            throw Error(QStringLiteral("no folder %1").arg(index));
        return makeFolder(p_, f_->subfolders[size_t(index - 1)].get());
    }
    // getFirst resets the cursor and getNext gives null once past the last subfolder; because the
    // cursor begins at -1, getNext before any getFirst starts at the first subfolder.
    std::unique_ptr<outlook::Folder> getFirst() override {
        p_->enter(QStringLiteral("Folders::getFirst"), f_->entryId);
        cursor_ = 0;
        return current();
    }
    std::unique_ptr<outlook::Folder> getNext() override {
        p_->enter(QStringLiteral("Folders::getNext"), f_->entryId);
        ++cursor_;
        return current();
    }
    std::unique_ptr<outlook::Folder> add(const QString& name, int defaultItemType) override {
        p_->enter(QStringLiteral("Folders::add"), f_->entryId);
        // The folder goes into the shared tree, so every session on the profile sees it.
        return makeFolder(p_, &f_->addFolder(name, defaultItemType));
    }

private:
    std::unique_ptr<outlook::Folder> current() {
        if (cursor_ < 0 || cursor_ >= int(f_->subfolders.size()))
            return nullptr;
        return makeFolder(p_, f_->subfolders[size_t(cursor_)].get());
    }
    ProfilePtr p_;
    FolderData* f_;
    int cursor_ = -1;
};

class FakeFolder : public outlook::Folder {
public:
    FakeFolder(ProfilePtr profile, FolderData* data) : p_(std::move(profile)), d_(data) {}
    QString name() const override {
        p_->enter(QStringLiteral("Folder::name"), d_->entryId);
        return d_->name;
    }
    QString entryId() const override {
        p_->enter(QStringLiteral("Folder::entryId"), d_->entryId);
        return d_->entryId;
    }
    QString storeId() const override {
        p_->enter(QStringLiteral("Folder::storeId"), d_->entryId);
        return d_->store->entryId;
    }
    int defaultItemType() const override {
        p_->enter(QStringLiteral("Folder::defaultItemType"), d_->entryId);
        return d_->defaultItemType;
    }
    QString folderPath() const override {
        p_->enter(QStringLiteral("Folder::folderPath"), d_->entryId);
        return d_->path();
    }
    std::unique_ptr<outlook::Folders> folders() override {
        p_->enter(QStringLiteral("Folder::folders"), d_->entryId);
        return std::make_unique<FakeFolders>(p_, d_);
    }
    std::unique_ptr<outlook::Items> items() override {
        p_->enter(QStringLiteral("Folder::items"), d_->entryId);
        return std::make_unique<FakeItems>(p_, d_);
    }
    void checkItemsWhole() override {
        // Nothing is checked here, but a test can still make the call fail through fail.
        p_->enter(QStringLiteral("Folder::checkItemsWhole"), d_->entryId);
    }

private:
    ProfilePtr p_;
    FolderData* d_;
};

std::unique_ptr<outlook::Folder> makeFolder(ProfilePtr profile, FolderData* data) {
    return std::make_unique<FakeFolder>(std::move(profile), data);
}

class FakeTransaction : public outlook::Store::Transaction {
public:
    void commit() override {}
};

class FakeStore : public outlook::Store {
public:
    FakeStore(ProfilePtr profile, StoreData* data) : p_(std::move(profile)), d_(data) {}
    QString name() const override {
        p_->enter(QStringLiteral("Store::name"), d_->entryId);
        return d_->name;
    }
    QString entryId() const override {
        p_->enter(QStringLiteral("Store::entryId"), d_->entryId);
        return d_->entryId;
    }
    int kind() const override {
        p_->enter(QStringLiteral("Store::kind"), d_->entryId);
        return d_->kind;
    }
    std::unique_ptr<outlook::Folder> rootFolder() override {
        p_->enter(QStringLiteral("Store::rootFolder"), d_->entryId);
        return makeFolder(p_, d_->root.get());
    }
    std::unique_ptr<outlook::Folder> deletedItemsFolder() override {
        p_->enter(QStringLiteral("Store::deletedItemsFolder"), d_->entryId);
        return makeFolder(p_, &d_->deletedItems());
    }
    // Changes are applied at once; a transaction only marks where they belong.
    std::unique_ptr<Transaction> beginTransaction() override {
        p_->enter(QStringLiteral("Store::beginTransaction"), d_->entryId);
        return std::make_unique<FakeTransaction>();
    }
    std::vector<outlook::ItemPair> keptApart() override {
        p_->enter(QStringLiteral("Store::keptApart"), d_->entryId);
        // A copy of the stored pairs, in the order they were first kept.
        return d_->keptApart;
    }
    void keepApart(const std::vector<outlook::ItemPair>& pairs) override {
        p_->enter(QStringLiteral("Store::keepApart"), d_->entryId);
        std::vector<outlook::ItemPair> added;
        // Every ID is checked before anything is kept, and new pairs gather in added, so one bad
        // ID leaves the stored pairs as they were.
        for (const outlook::ItemPair& pair : pairs) {
            for (const QString& id : {pair.first, pair.second}) {
                const ItemData* item = p_->findItem(id);
                if (!item || item->folder->store != d_)
                    throw Error(QStringLiteral("no item %1 in store %2").arg(id, d_->entryId));
            }
            // A pair of an item with itself is accepted but not kept.
            if (pair.first == pair.second)
                continue;
            // Each pair is stored with the smaller ID first, so (b, a) and (a, b) are one pair.
            const outlook::ItemPair ordered = pair.first < pair.second
                                                  ? pair
                                                  : outlook::ItemPair{pair.second, pair.first};
            // Skips pairs already kept and pairs repeated within this call.
            if (std::find(d_->keptApart.begin(), d_->keptApart.end(), ordered) ==
                    d_->keptApart.end() &&
                std::find(added.begin(), added.end(), ordered) == added.end())
                added.push_back(ordered);
        }
        d_->keptApart.insert(d_->keptApart.end(), added.begin(), added.end());
    }
    int forgetKeptApart(const QStringList& entryIds) override {
        p_->enter(QStringLiteral("Store::forgetKeptApart"), d_->entryId);
        // Drops every pair that names any given ID and returns how many went: forgetting {a} from
        // (a, b) and (a, c) returns 2.
        return int(std::erase_if(d_->keptApart, [&](const outlook::ItemPair& pair) {
            return entryIds.contains(pair.first) || entryIds.contains(pair.second);
        }));
    }

private:
    ProfilePtr p_;
    StoreData* d_;
};

class FakeStores : public outlook::Stores {
public:
    explicit FakeStores(ProfilePtr profile) : p_(std::move(profile)) {}
    int count() const override {
        // There is no object ID here, so only failures without one can match this call.
        p_->enter(QStringLiteral("Stores::count"));
        return int(p_->stores().size());
    }
    std::unique_ptr<outlook::Store> item(int index) override {
        // The position stands as the object ID, so a test can fail one store by its position.
        p_->enter(QStringLiteral("Stores::item"), QString::number(index));
        if (index < 1 || index > int(p_->stores().size()))
            throw Error(QStringLiteral("no store %1").arg(index));
        return std::make_unique<FakeStore>(p_, p_->stores()[size_t(index - 1)].get());
    }

private:
    ProfilePtr p_;
};

class FakeSession : public outlook::Session {
public:
    explicit FakeSession(ProfilePtr profile) : p_(std::move(profile)) {}
    void logon() override {
        p_->enter(QStringLiteral("Session::logon"));
        loggedOn_ = true;
    }
    bool loggedOn() const override { return loggedOn_; }
    // Logging off only clears the flag, and the profile's data stays.
    void logoff() override { loggedOn_ = false; }
    void cleanup() override {}
    QString outlookVersion() const override { return QStringLiteral("16.0.0.0"); }
    std::unique_ptr<outlook::Stores> stores() override {
        p_->enter(QStringLiteral("Session::stores"));
        return std::make_unique<FakeStores>(p_);
    }
    std::unique_ptr<outlook::Store> openStore(const QString& storeId) override {
        p_->enter(QStringLiteral("Session::openStore"), storeId);
        // Matching ignores case and spaces around the given ID.
        StoreData* s = p_->findStore(storeId);
        if (!s)
            throw Error(QStringLiteral("no store %1").arg(storeId));
        return std::make_unique<FakeStore>(p_, s);
    }
    // As in the message store, an empty store ID is allowed: the entry ID names its
    // store.
    std::unique_ptr<outlook::Folder> openFolder(const QString& entryId,
                                                const QString& storeId) override {
        p_->enter(QStringLiteral("Session::openFolder"), entryId);
        FolderData* f = p_->findFolder(entryId);
        if (!f || !belongs(storeId, *f->store))
            throw Error(QStringLiteral("no folder %1 in store %2").arg(entryId, storeId));
        return makeFolder(p_, f);
    }
    std::unique_ptr<outlook::Item> openItem(const QString& entryId,
                                            const QString& storeId) override {
        p_->enter(QStringLiteral("Session::openItem"), entryId);
        ItemData* i = p_->findItem(entryId);
        // The item must be in the given store unless the store ID is blank.
        if (!i || !belongs(storeId, *i->folder->store))
            throw Error(QStringLiteral("no item %1 in store %2").arg(entryId, storeId));
        return std::make_unique<FakeItem>(p_, i);
    }
    std::unique_ptr<outlook::Folder> pickFolder() override {
        p_->enter(QStringLiteral("Session::pickFolder"));
        // A test sets pickedFolder to answer a folder pick, and an empty or unknown ID gives null.
        if (p_->pickedFolder.isEmpty())
            return nullptr;
        FolderData* f = p_->findFolder(p_->pickedFolder);
        return f ? makeFolder(p_, f) : nullptr;
    }
    // A new store has its "Deleted Items" folder, as one the message store makes.
    std::unique_ptr<outlook::Store> addStore(const QString& displayName, int kind,
                                             const QString&) override {
        p_->enter(QStringLiteral("Session::addStore"));
        StoreData& s = p_->addStore(displayName, kind);
        // Deleted Items is made now, so the new store already has it.
        s.deletedItems();
        return std::make_unique<FakeStore>(p_, &s);
    }
    QString profileFolder() const override { return {}; }

private:
    static bool belongs(const QString& storeId, const StoreData& store) {
        // A blank or all-space store ID accepts any store.
        return storeId.trimmed().isEmpty() || sameStoreId(storeId, store.entryId);
    }

    ProfilePtr p_;
    bool loggedOn_ = false;
};

} // namespace

std::unique_ptr<outlook::Session> createSession(std::shared_ptr<Profile> profile) {
    // Sessions made on the same profile share all its data.
    return std::make_unique<FakeSession>(std::move(profile));
}

} // namespace fakeoutlook
