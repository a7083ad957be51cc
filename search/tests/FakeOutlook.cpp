#include "FakeOutlook.h"

#include "search/FieldList.h"

namespace fake {
namespace {

using outlook::Error;
using outlook::Value;

class FakeAttachments final : public outlook::Attachments {
public:
    explicit FakeAttachments(QStringList names) : names_(std::move(names)) {}
    int count() const override { return int(names_.size()); }
    // Positions are 1-based, so position 1 reads the first name.
    QString fileName(int position) const override { return names_.at(position - 1); }
    QByteArray data(int) const override { return {}; }
    // The name is appended only to this object's own copy of the list. The ItemData's
    // attachmentNames are copied in at construction and stay as they were.
    void add(const QString& fileName, const QByteArray&) override { names_ << fileName; }

private:
    QStringList names_;
};

class FakeTableRows final : public outlook::TableRows {
public:
    FakeTableRows(QStringList columns, std::vector<std::vector<Value>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    QStringList columnNames() const override { return columns_; }
    // at_ starts at -1, so the first call moves to row 0. next() returns false once the cursor
    // passes the last row.
    bool next() override { return ++at_ < int(rows_.size()); }
    Value value(int column) const override { return rows_.at(size_t(at_)).at(size_t(column)); }
    int rowCount() const override { return int(rows_.size()); }

private:
    QStringList columns_;
    std::vector<std::vector<Value>> rows_;
    int at_ = -1;
};

class FakeFolder;

class FakeItem final : public outlook::Item {
public:
    FakeItem(World& world, std::shared_ptr<ItemData> data) : world_(world), d_(std::move(data)) {}
    QString entryId() const override {
        // The switch affects only this getter. The session's openItem and the contents table still
        // use the entry ID.
        if (d_->failEntryId)
            throw Error(QStringLiteral("entry ID unreadable"));
        return d_->entryId;
    }
    QString storeId() const override { return d_->storeId; }
    QString messageClass() const override { return d_->messageClass; }
    // Every item reports the contact type, whatever its messageClass says.
    int itemType() const override { return outlook::ContactItem; }
    // Going through property() means a missing "Subject" throws the same unknown-property error as
    // any other read.
    QString subject() const override { return property(QStringLiteral("Subject")).toDisplayText(); }
    void setSubject(const QString& subject) override { d_->properties.insert("Subject", subject); }
    outlook::DateTime creationTime() const override { return {d_->creationTime}; }
    outlook::DateTime lastModificationTime() const override { return {d_->lastModificationTime}; }
    qint32 size() const override { return d_->size; }
    std::unique_ptr<outlook::Folder> parent() override;
    Value property(const QString& name) const override {
        // "Attachments" is answered from attachmentNames and never from the property map. Each
        // read builds a new attachments object.
        if (name == u"Attachments")
            return Value(std::shared_ptr<outlook::Attachments>(
                std::make_shared<FakeAttachments>(d_->attachmentNames)));
        const auto it = d_->properties.constFind(name);
        // Names never set throw. A test can make a single property read fail by removing that
        // name.
        if (it == d_->properties.constEnd())
            throw Error(QStringLiteral("unknown property %1").arg(name));
        return *it;
    }
    void setProperty(const QString& name, const Value& value) override {
        d_->properties.insert(name, value);
    }
    std::shared_ptr<outlook::Attachments> attachments() override {
        return std::make_shared<FakeAttachments>(d_->attachmentNames);
    }
    QString extraData() const override { return {}; }
    void setExtraData(const QString&) override {}
    void save() override {}
    void remove(int) override {}
    std::unique_ptr<outlook::Item> move(outlook::Folder&) override { return nullptr; }
    void saveAs(const QString&, int) override {}
    void display() override {}

private:
    // Kept only to hand on to the parent folder.
    World& world_;
    std::shared_ptr<ItemData> d_;
};

class FakeItems final : public outlook::Items {
public:
    FakeItems(World& world, FolderData& folder) : world_(world), f_(folder) {}
    int count() const override { return int(f_.items.size()); }
    std::unique_ptr<outlook::Item> item(int position) override {
        // Items are 1-based, so valid positions run from 1 to count(). Anything else throws rather
        // than indexing the vector.
        if (position < 1 || position > count())
            throw Error(QStringLiteral("no item at %1").arg(position));
        return std::make_unique<FakeItem>(world_, f_.items[size_t(position - 1)]);
    }
    std::unique_ptr<outlook::Item> add(const QString&) override { return nullptr; }
    std::unique_ptr<outlook::TableRows> executeQuery(const QString& query) override;

private:
    World& world_;
    // Refers to a FolderData the World owns through unique_ptr, so its address stays fixed as more
    // folders are added.
    FolderData& f_;
};

class FakeFolder final : public outlook::Folder {
public:
    FakeFolder(World& world, FolderData& folder) : world_(world), f_(folder) {}
    QString name() const override { return f_.name; }
    QString entryId() const override { return f_.entryId; }
    QString storeId() const override { return f_.storeId; }
    int defaultItemType() const override { return f_.defaultItemType; }
    QString folderPath() const override { return f_.path; }
    std::unique_ptr<outlook::Folders> folders() override { return nullptr; }
    std::unique_ptr<outlook::Items> items() override {
        return std::make_unique<FakeItems>(world_, f_);
    }

private:
    World& world_;
    FolderData& f_;
};

std::unique_ptr<outlook::Folder> FakeItem::parent() {
    // addItem always sets parent. Only an ItemData built some other way reaches this throw.
    if (!d_->parent)
        throw Error(QStringLiteral("no parent"));
    return std::make_unique<FakeFolder>(world_, *d_->parent);
}

// Rows fill this column with the item's entry ID, exactly as they fill "EntryID".
const QString longTermColumn =
    QStringLiteral("\"http://schemas.microsoft.com/mapi/proptag/0x66700102\"");

std::unique_ptr<outlook::TableRows> FakeItems::executeQuery(const QString& query) {
    // The call is counted and its text recorded before the failure switch and the syntax checks,
    // so rejected queries are counted too.
    ++world_.queries;
    world_.queryTexts << query;
    if (f_.failQuery)
        throw Error(QStringLiteral("query failed"));
    const QString prefix = QStringLiteral("SELECT ");
    const QString suffix = QStringLiteral(" from Folder");
    if (!query.startsWith(prefix) || !query.endsWith(suffix))
        throw Error(QStringLiteral("bad query"));
    // The column list between prefix and suffix is split on commas without trimming. "SELECT
    // EntryID,Size from Folder" gives ["EntryID", "Size"], but "EntryID, Size" would give " Size",
    // which is rejected as unknown.
    const QStringList columns =
        query.mid(prefix.size(), query.size() - prefix.size() - suffix.size()).split(u',');
    for (const QString& column : columns) {
        // Besides the fixed item columns, only names from knownContactProperties pass. Because
        // "Attachments" was removed from that list, it is rejected here.
        if (column != u"EntryID" && column != longTermColumn && column != u"CreationTime" &&
            column != u"LastModificationTime" && column != u"Size" &&
            !knownContactProperties().contains(column))
            throw Error(QStringLiteral("unknown column %1").arg(column));
    }
    std::vector<std::vector<Value>> rows;
    // One row per item, in the folder's order, with the values in the order the query named the
    // columns.
    for (const auto& item : f_.items) {
        std::vector<Value> row;
        for (const QString& column : columns) {
            if (column == u"EntryID" || column == longTermColumn)
                row.emplace_back(item->entryId);
            else if (column == u"CreationTime")
                row.emplace_back(outlook::DateTime{item->creationTime});
            else if (column == u"LastModificationTime")
                row.emplace_back(outlook::DateTime{item->lastModificationTime});
            else if (column == u"Size")
                row.emplace_back(qint64(item->size));
            else {
                // Unlike FakeItem::property, a column missing from the map reads as empty text
                // instead of throwing.
                Value v = item->properties.value(column, Value(QString()));
                // Only text is cut, to its first 255 characters: a 300-character Body comes back
                // as 255 characters. Numbers, booleans and dates pass unchanged.
                if (v.kind() == Value::Kind::Text)
                    v = Value(v.text().left(255));
                row.push_back(v);
            }
        }
        rows.push_back(std::move(row));
    }
    // The rows are a snapshot taken now, so items changed after the query do not show in them.
    return std::make_unique<FakeTableRows>(columns, std::move(rows));
}

class FakeSession final : public outlook::Session {
public:
    explicit FakeSession(World& world) : world_(world) {}
    void logon() override {}
    bool loggedOn() const override { return true; }
    void logoff() override {}
    void cleanup() override {}
    QString outlookVersion() const override { return QStringLiteral("16.0"); }
    std::unique_ptr<outlook::Stores> stores() override { return nullptr; }
    std::unique_ptr<outlook::Store> openStore(const QString&) override { return nullptr; }
    std::unique_ptr<outlook::Folder> openFolder(const QString& entryId,
                                                const QString& storeId) override {
        // The search matches both IDs. A folder with failOpen set stops the search and throws the
        // same error as a folder that is not there.
        for (auto& folder : world_.folders) {
            if (folder->entryId == entryId && folder->storeId == storeId) {
                if (folder->failOpen)
                    break;
                return std::make_unique<FakeFolder>(world_, *folder);
            }
        }
        throw Error(QStringLiteral("cannot open folder %1").arg(entryId));
    }
    std::unique_ptr<outlook::Item> openItem(const QString& entryId,
                                            const QString& storeId) override {
        // Counted before the lookup, so failed opens are counted as well.
        ++world_.openItemCalls;
        const auto it = world_.itemsById.find({entryId, storeId});
        // Only the item's failOpen switch is checked here; failEntryId is not.
        if (it == world_.itemsById.end() || it->second->failOpen)
            throw Error(QStringLiteral("cannot open item %1").arg(entryId));
        return std::make_unique<FakeItem>(world_, it->second);
    }
    std::unique_ptr<outlook::Folder> pickFolder() override { return nullptr; }
    std::unique_ptr<outlook::Store> addStore(const QString&, int, const QString&) override {
        return nullptr;
    }
    QString profileFolder() const override { return {}; }

private:
    World& world_;
};

} // namespace

const QStringList& knownContactProperties() {
    // The list is built once, on the first call, and the same object is returned after that.
    static const QStringList names = [] {
        QStringList list;
        // The list starts with the comparison fields' properties, then adds the other contact
        // fields. Each address base adds itself and six parts, so 4 × 7 = 28 address names.
        for (const auto& field : twsp::contactFields())
            list << QString::fromLatin1(field.property);
        list << QStringList{"WebPage",           "Title",
                            "MiddleName",        "Suffix",
                            "JobTitle",          "FileAs",
                            "Email2Address",     "Email3Address",
                            "Email2DisplayName", "Email3DisplayName",
                            "IMAddress",         "Companies"};
        for (const char* base :
             {"BusinessAddress", "HomeAddress", "OtherAddress", "MailingAddress"}) {
            list << QString::fromLatin1(base);
            for (const char* part :
                 {"Street", "City", "State", "PostalCode", "Country", "PostOfficeBox"})
                list << QString::fromLatin1(base) + QLatin1String(part);
        }
        // Removing "Attachments" keeps addContact from storing it as an empty string. property()
        // serves it from attachmentNames instead.
        list.removeAll(QStringLiteral("Attachments"));
        return list;
    }();
    return names;
}

FolderData& World::addFolder(const QString& storeId, const QString& storeName,
                             const QString& name) {
    auto folder = std::make_unique<FolderData>();
    folder->name = name;
    // Folders and items draw on one counter. With 4-digit padding, the first folder made by a
    // fresh World is "F0001", and counter value 12 gives "F0012".
    folder->entryId = QStringLiteral("F%1").arg(nextId_++, 4, 10, QLatin1Char('0'));
    folder->storeId = storeId;
    // The pattern yields \\Store\Name; for example, store "Store" and folder "Contacts" give
    // \\Store\Contacts.
    folder->path = QStringLiteral("\\\\%1\\%2").arg(storeName, name);
    // Returning *folders.back() after the push is safe because the FolderData sits behind its own
    // unique_ptr, which stays valid as the vector grows.
    folders.push_back(std::move(folder));
    return *folders.back();
}

ItemData& World::addItem(FolderData& folder, const QString& messageClass,
                         const QHash<QString, outlook::Value>& properties) {
    auto item = std::make_shared<ItemData>();
    // The ID uses six padded digits from the shared counter, so an item made right after the first
    // folder is "E000002".
    item->entryId = QStringLiteral("E%1").arg(nextId_++, 6, 10, QLatin1Char('0'));
    item->storeId = folder.storeId;
    item->messageClass = messageClass;
    item->parent = &folder;
    // Subject, Body and Categories read as "" for every class. Caller values are inserted after,
    // so they replace these defaults.
    for (const char* name : {"Subject", "Body", "Categories"})
        item->properties.insert(name, QString());
    for (auto it = properties.begin(); it != properties.end(); ++it)
        item->properties.insert(it.key(), it.value());
    folder.items.push_back(item);
    // The same shared ItemData is held by the folder and by this map. openItem finds it by the
    // (entry ID, store ID) pair.
    itemsById[{item->entryId, item->storeId}] = item;
    return *item;
}

ItemData& World::addContact(FolderData& folder, const QHash<QString, outlook::Value>& properties) {
    // Every known contact property starts as "", and a few typed properties get defaults. Caller
    // values go in last, so they win.
    QHash<QString, outlook::Value> all;
    for (const QString& name : knownContactProperties())
        all.insert(name, QString());
    all.insert("Importance", qint64(1));
    all.insert("Sensitivity", qint64(0));
    all.insert("NoAging", false);
    all.insert("UnRead", false);
    all.insert("Size", qint64(0));
    all.insert("CreationTime", outlook::DateTime{0.0});
    all.insert("LastModificationTime", outlook::DateTime{0.0});
    for (auto it = properties.begin(); it != properties.end(); ++it)
        all.insert(it.key(), it.value());
    return addItem(folder, QStringLiteral("IPM.Contact"), all);
}

std::unique_ptr<outlook::Session> World::session() {
    return std::make_unique<FakeSession>(*this);
}

std::unique_ptr<outlook::Item> World::item(ItemData& data) {
    // std::map::at throws std::out_of_range when the data was not registered by this World's
    // addItem.
    return std::make_unique<FakeItem>(*this, itemsById.at({data.entryId, data.storeId}));
}

} // namespace fake
