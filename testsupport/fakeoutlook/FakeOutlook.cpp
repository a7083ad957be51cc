#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace fakeoutlook {

using outlook::Error;
using outlook::Value;

namespace {

const QStringList kAlwaysKnown = {QStringLiteral("Subject"), QStringLiteral("CreationTime"),
                                  QStringLiteral("LastModificationTime"), QStringLiteral("Size")};

FolderData* findFolderIn(FolderData* folder, const QString& entryId) {
    if (folder->entryId == entryId)
        return folder;
    for (auto& f : folder->subfolders)
        if (FolderData* found = findFolderIn(f.get(), entryId))
            return found;
    return nullptr;
}

ItemData* findItemIn(FolderData* folder, const QString& entryId) {
    for (auto& i : folder->items)
        if (i->entryId == entryId)
            return i.get();
    for (auto& f : folder->subfolders)
        if (ItemData* found = findItemIn(f.get(), entryId))
            return found;
    return nullptr;
}

void setStore(FolderData& folder, StoreData* store) {
    folder.store = store;
    for (auto& f : folder.subfolders)
        setStore(*f, store);
}

} // namespace

// --- Data -------------------------------------------------------------------------

FolderData& FolderData::addFolder(const QString& folderName, int itemType) {
    auto f = std::make_unique<FolderData>();
    f->name = folderName;
    f->defaultItemType = itemType;
    f->parent = this;
    f->store = store;
    f->entryId = store->profile->newEntryId(QLatin1Char('F'));
    subfolders.push_back(std::move(f));
    return *subfolders.back();
}

ItemData& FolderData::addItem(const QString& messageClass,
                              const QMap<QString, outlook::Value>& properties) {
    auto i = std::make_unique<ItemData>();
    i->entryId = store->profile->newEntryId(QLatin1Char('I'));
    i->messageClass = messageClass;
    i->itemType = defaultItemType;
    i->properties = properties;
    for (const QString& name : kAlwaysKnown)
        if (!i->properties.contains(name))
            i->properties.insert(name, name == QLatin1String("Subject") ? Value(QString())
                                       : name == QLatin1String("Size")
                                           ? Value(0)
                                           : Value(outlook::DateTime{}));
    i->folder = this;
    items.push_back(std::move(i));
    return *items.back();
}

QString FolderData::path() const {
    if (!parent)
        return QStringLiteral("\\\\") + store->name;
    return parent->path() + QLatin1Char('\\') + name;
}

Profile::Profile() = default;
Profile::~Profile() = default;

StoreData& Profile::addStore(const QString& name, int kind) {
    auto s = std::make_unique<StoreData>();
    s->name = name;
    s->kind = kind;
    s->profile = this;
    s->entryId = newEntryId(QLatin1Char('S'));
    s->root = std::make_unique<FolderData>();
    s->root->name = QStringLiteral("Top of Personal Folders");
    s->root->store = s.get();
    s->root->entryId = newEntryId(QLatin1Char('F'));
    stores_.push_back(std::move(s));
    return *stores_.back();
}

StoreData* Profile::findStore(const QString& entryId) const {
    for (auto& s : stores_)
        if (s->entryId == entryId)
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
    for (auto& s : stores_)
        if (ItemData* i = findItemIn(s->root.get(), entryId))
            return i;
    return nullptr;
}

void Profile::fail(const QString& operation, const QString& objectId, int times) {
    failures_.push_back({operation, objectId, times});
}

void Profile::clearFailures() {
    failures_.clear();
}

void Profile::enter(const QString& operation, const QString& objectId) {
    ++calls_[operation];
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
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
    return QString(prefix) + QStringLiteral("%1").arg(nextId_++, 8, 16, QLatin1Char('0')).toUpper();
}

// --- Interfaces -------------------------------------------------------------------

namespace {

using ProfilePtr = std::shared_ptr<Profile>;

class FakeFolder;
std::unique_ptr<outlook::Folder> makeFolder(ProfilePtr profile, FolderData* data);
std::unique_ptr<outlook::Item> makeItem(ProfilePtr profile, ItemData* data);

class FakeAttachments : public outlook::Attachments {
public:
    FakeAttachments(ProfilePtr profile, ItemData* item) : p_(std::move(profile)), item_(item) {}
    int count() const override { return int(item_->attachments.size()); }
    QString fileName(int position) const override { return at(position).fileName; }
    QByteArray data(int position) const override { return at(position).data; }
    void add(const QString& fileName, const QByteArray& data) override {
        p_->enter(QStringLiteral("Attachments::add"), item_->entryId);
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

class FakeItem : public outlook::Item {
public:
    FakeItem(ProfilePtr profile, ItemData* data) : p_(std::move(profile)), d_(data) {}
    QString entryId() const override { return d_->entryId; }
    QString storeId() const override { return d_->folder ? d_->folder->store->entryId : QString(); }
    QString messageClass() const override { return d_->messageClass; }
    int itemType() const override { return d_->itemType; }
    QString subject() const override { return property(QStringLiteral("Subject")).toDisplayText(); }
    void setSubject(const QString& subject) override {
        setProperty(QStringLiteral("Subject"), subject);
    }
    outlook::DateTime creationTime() const override { return dateTime("CreationTime"); }
    outlook::DateTime lastModificationTime() const override {
        return dateTime("LastModificationTime");
    }
    qint32 size() const override {
        const Value v = property(QStringLiteral("Size"));
        return v.kind() == Value::Kind::Integer ? qint32(v.integer()) : 0;
    }
    std::unique_ptr<outlook::Folder> parent() override {
        p_->enter(QStringLiteral("Item::parent"), d_->entryId);
        if (!d_->folder)
            throw Error(QStringLiteral("item %1 was deleted").arg(d_->entryId));
        return makeFolder(p_, d_->folder);
    }
    Value property(const QString& name) const override {
        p_->enter(QStringLiteral("Item::property"), d_->entryId);
        if (name == QLatin1String("EntryID"))
            return d_->entryId;
        if (name == QLatin1String("MessageClass"))
            return d_->messageClass;
        auto it = d_->properties.constFind(name);
        if (it == d_->properties.constEnd())
            throw Error(QStringLiteral("unknown property %1").arg(name));
        return *it;
    }
    void setProperty(const QString& name, const Value& value) override {
        p_->enter(QStringLiteral("Item::setProperty"), d_->entryId);
        if (!d_->properties.contains(name))
            throw Error(QStringLiteral("unknown property %1").arg(name));
        d_->properties[name] = value;
    }
    std::shared_ptr<outlook::Attachments> attachments() override {
        return std::make_shared<FakeAttachments>(p_, d_);
    }
    QString extraData() const override { return d_->extraData; }
    void setExtraData(const QString& data) override { d_->extraData = data; }
    void save() override {
        p_->enter(QStringLiteral("Item::save"), d_->entryId);
        ++d_->saveCount;
    }
    void remove(int flags) override {
        p_->enter(QStringLiteral("Item::remove"), d_->entryId);
        if (!d_->folder)
            throw Error(QStringLiteral("item %1 was deleted").arg(d_->entryId));
        if (flags == outlook::RemoveToDeletedItems) {
            FolderData* deleted = deletedItems(*d_->folder->store);
            if (deleted != d_->folder) {
                moveTo(*deleted);
                return;
            }
        }
        detach();
    }
    std::unique_ptr<outlook::Item> move(outlook::Folder& target) override {
        p_->enter(QStringLiteral("Item::move"), d_->entryId);
        FolderData* to = p_->findFolder(target.entryId());
        if (!to || !d_->folder)
            throw Error(QStringLiteral("cannot move item %1").arg(d_->entryId));
        moveTo(*to);
        return makeItem(p_, d_);
    }
    void saveAs(const QString& path, int) override {
        p_->enter(QStringLiteral("Item::saveAs"), d_->entryId);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("cannot write %1").arg(path));
        f.write(
            QStringLiteral("<html><body>%1</body></html>").arg(subject().toHtmlEscaped()).toUtf8());
    }
    void display() override {
        p_->enter(QStringLiteral("Item::display"), d_->entryId);
        ++d_->displayCount;
    }

    static FolderData* deletedItems(StoreData& store) {
        for (auto& f : store.root->subfolders)
            if (f->name == QLatin1String("Deleted Items"))
                return f.get();
        return &store.root->addFolder(QStringLiteral("Deleted Items"), outlook::MailItem);
    }

private:
    outlook::DateTime dateTime(const char* name) const {
        const Value v = property(QLatin1String(name));
        return v.kind() == Value::Kind::DateTime ? v.dateTime() : outlook::DateTime{};
    }
    // Takes the item out of its folder, keeping its data alive for objects that
    // still refer to it.
    std::unique_ptr<ItemData> take() {
        auto& items = d_->folder->items;
        auto it =
            std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.get() == d_; });
        std::unique_ptr<ItemData> owned = std::move(*it);
        items.erase(it);
        return owned;
    }
    void moveTo(FolderData& target) {
        auto owned = take();
        owned->folder = &target;
        target.items.push_back(std::move(owned));
    }
    void detach() {
        p_->keepRemoved(take());
        d_->folder = nullptr;
    }

    ProfilePtr p_;
    ItemData* d_;
};

class FakeTableRows : public outlook::TableRows {
public:
    FakeTableRows(QStringList columns, std::vector<std::vector<Value>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    QStringList columnNames() const override { return columns_; }
    bool next() override { return ++current_ < int(rows_.size()); }
    Value value(int column) const override {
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

class FakeItems : public outlook::Items {
public:
    FakeItems(ProfilePtr profile, FolderData* folder) : p_(std::move(profile)), f_(folder) {}
    int count() const override {
        p_->enter(QStringLiteral("Items::count"), f_->entryId);
        return int(f_->items.size());
    }
    std::unique_ptr<outlook::Item> item(int position) override {
        p_->enter(QStringLiteral("Items::item"), f_->entryId);
        if (position < 1 || position > int(f_->items.size()))
            throw Error(QStringLiteral("no item %1").arg(position));
        return makeItem(p_, f_->items[size_t(position - 1)].get());
    }
    std::unique_ptr<outlook::Item> add(const QString& messageClass) override {
        p_->enter(QStringLiteral("Items::add"), f_->entryId);
        ItemData& d = f_->addItem(messageClass);
        return makeItem(p_, &d);
    }
    std::unique_ptr<outlook::TableRows> executeQuery(const QString& query) override {
        p_->enter(QStringLiteral("Items::executeQuery"), f_->entryId);
        static const QRegularExpression shape(
            QStringLiteral("^\\s*SELECT\\s+(.+)\\s+from\\s+Folder\\s*$"),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = shape.match(query);
        if (!m.hasMatch())
            throw Error(QStringLiteral("bad query %1").arg(query));
        QStringList columns;
        for (const QString& c : m.captured(1).split(QLatin1Char(',')))
            columns << c.trimmed().remove(QLatin1Char('"'));
        std::vector<std::vector<Value>> rows;
        for (auto& item : f_->items) {
            std::vector<Value> row;
            for (const QString& c : columns) {
                Value v;
                if (c == QLatin1String("EntryID") || c.startsWith(QLatin1String("http://")))
                    v = item->entryId;
                else if (item->properties.contains(c))
                    v = item->properties.value(c);
                else
                    throw Error(QStringLiteral("unknown column %1").arg(c));
                if (v.kind() == Value::Kind::Text)
                    v = v.text().left(255);
                row.push_back(v);
            }
            rows.push_back(std::move(row));
        }
        return std::make_unique<FakeTableRows>(columns, std::move(rows));
    }

private:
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

class FakeFolderImpl : public outlook::Folder {
public:
    FakeFolderImpl(ProfilePtr profile, FolderData* data) : p_(std::move(profile)), d_(data) {}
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

private:
    ProfilePtr p_;
    FolderData* d_;
};

std::unique_ptr<outlook::Folder> makeFolder(ProfilePtr profile, FolderData* data) {
    return std::make_unique<FakeFolderImpl>(std::move(profile), data);
}

std::unique_ptr<outlook::Item> makeItem(ProfilePtr profile, ItemData* data) {
    return std::make_unique<FakeItem>(std::move(profile), data);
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
        return makeFolder(p_, FakeItem::deletedItems(*d_));
    }
    // Changes are applied at once; a transaction only marks where they belong.
    std::unique_ptr<Transaction> beginTransaction() override {
        p_->enter(QStringLiteral("Store::beginTransaction"), d_->entryId);
        return std::make_unique<FakeTransaction>();
    }

private:
    ProfilePtr p_;
    StoreData* d_;
};

class FakeStores : public outlook::Stores {
public:
    explicit FakeStores(ProfilePtr profile) : p_(std::move(profile)) {}
    int count() const override {
        p_->enter(QStringLiteral("Stores::count"));
        return int(p_->stores().size());
    }
    std::unique_ptr<outlook::Store> item(int index) override {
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
    void logoff() override { loggedOn_ = false; }
    void cleanup() override {}
    QString outlookVersion() const override { return QStringLiteral("16.0.0.0"); }
    std::unique_ptr<outlook::Stores> stores() override {
        p_->enter(QStringLiteral("Session::stores"));
        return std::make_unique<FakeStores>(p_);
    }
    std::unique_ptr<outlook::Store> openStore(const QString& storeId) override {
        p_->enter(QStringLiteral("Session::openStore"), storeId);
        StoreData* s = p_->findStore(storeId);
        if (!s)
            throw Error(QStringLiteral("no store %1").arg(storeId));
        return std::make_unique<FakeStore>(p_, s);
    }
    std::unique_ptr<outlook::Folder> openFolder(const QString& entryId,
                                                const QString& storeId) override {
        p_->enter(QStringLiteral("Session::openFolder"), entryId);
        FolderData* f = p_->findFolder(entryId);
        if (!f || f->store->entryId != storeId)
            throw Error(QStringLiteral("no folder %1 in store %2").arg(entryId, storeId));
        return makeFolder(p_, f);
    }
    std::unique_ptr<outlook::Item> openItem(const QString& entryId,
                                            const QString& storeId) override {
        p_->enter(QStringLiteral("Session::openItem"), entryId);
        ItemData* i = p_->findItem(entryId);
        if (!i || !i->folder || i->folder->store->entryId != storeId)
            throw Error(QStringLiteral("no item %1 in store %2").arg(entryId, storeId));
        return makeItem(p_, i);
    }
    std::unique_ptr<outlook::Folder> pickFolder() override {
        p_->enter(QStringLiteral("Session::pickFolder"));
        if (p_->pickedFolder.isEmpty())
            return nullptr;
        FolderData* f = p_->findFolder(p_->pickedFolder);
        return f ? makeFolder(p_, f) : nullptr;
    }
    std::unique_ptr<outlook::Store> addStore(const QString& displayName, int kind,
                                             const QString&) override {
        p_->enter(QStringLiteral("Session::addStore"));
        StoreData& s = p_->addStore(displayName, kind);
        setStore(*s.root, &s);
        return std::make_unique<FakeStore>(p_, &s);
    }
    QString profileFolder() const override { return {}; }

private:
    ProfilePtr p_;
    bool loggedOn_ = false;
};

} // namespace

std::unique_ptr<outlook::Session> createSession(std::shared_ptr<Profile> profile) {
    return std::make_unique<FakeSession>(std::move(profile));
}

} // namespace fakeoutlook
