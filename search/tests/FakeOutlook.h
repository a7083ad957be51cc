#pragma once
// A small in-memory messaging library for the search tests: stores of folders of
// items with named properties, a contents table with the 255-character limit, and
// switches that make single operations fail.

#include "outlook/Outlook.h"

#include <QHash>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace fake {

struct FolderData;

struct ItemData {
    QString entryId;
    QString storeId;
    QString messageClass = QStringLiteral("IPM.Contact");
    QHash<QString, outlook::Value> properties; // unknown names throw on read
    QStringList attachmentNames;
    double creationTime = 0.0;
    double lastModificationTime = 0.0;
    qint32 size = 0;
    FolderData* parent = nullptr;
    bool failOpen = false;    // the session cannot open it by entry ID
    bool failEntryId = false; // reading its entry ID throws
};

struct FolderData {
    QString name;
    QString entryId;
    QString storeId;
    QString path;
    int defaultItemType = outlook::ContactItem;
    std::vector<std::shared_ptr<ItemData>> items;
    bool failOpen = false;
    bool failQuery = false;
};

// Every property name a contact knows, read as "" when unset.
const QStringList& knownContactProperties();

class World {
public:
    // A folder "\\<store>\\<name>" in the store `storeId`.
    FolderData& addFolder(const QString& storeId, const QString& storeName, const QString& name);
    // A contact with the given properties set (the others read as ""); entry IDs are
    // made up from a running number.
    ItemData& addContact(FolderData& folder, const QHash<QString, outlook::Value>& properties = {});
    ItemData& addItem(FolderData& folder, const QString& messageClass,
                      const QHash<QString, outlook::Value>& properties = {});

    std::unique_ptr<outlook::Session> session();
    // An item object for direct use (keys, counts).
    std::unique_ptr<outlook::Item> item(ItemData& data);

    std::vector<std::unique_ptr<FolderData>> folders;
    std::map<std::pair<QString, QString>, std::shared_ptr<ItemData>> itemsById;
    int openItemCalls = 0;
    int queries = 0;
    QStringList queryTexts;

private:
    int nextId_ = 1;
};

} // namespace fake
