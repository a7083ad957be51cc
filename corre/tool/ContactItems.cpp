#include "ContactItems.h"

#include "Command.h"

namespace twsp::storetool {

using contacts::ContactRecord;

void fillItem(outlook::Item& item, const ContactRecord& record) {
    for (auto it = record.properties.cbegin(); it != record.properties.cend(); ++it)
        item.setProperty(it.key(), outlook::Value(it.value()));
    if (!record.extraLines.isEmpty())
        item.setExtraData(record.extraLines.join('\n'));
}

ContactRecord readItem(const outlook::Item& item) {
    ContactRecord record;
    for (const QString& name : contacts::mappedContactProperties()) {
        const outlook::Value v = item.property(name);
        if (v.kind() == outlook::Value::Kind::Text)
            record.set(name, v.text());
    }
    const QString extra = item.extraData();
    if (!extra.isEmpty())
        record.extraLines = extra.split('\n', Qt::SkipEmptyParts);
    return record;
}

qint64 writeContacts(outlook::Store& store, outlook::Folder& folder,
                     const std::function<bool(ContactRecord&)>& nextRecord,
                     const WriteProgress& progress) {
    if (folder.defaultItemType() != outlook::ContactItem)
        throw ToolError(ExitNotFound,
                        QString("the folder \"%1\" holds %2 items, not contacts")
                            .arg(folder.folderPath(), folder.defaultItemType() == outlook::MailItem
                                                          ? QString("mail")
                                                          : QString("other")));
    try {
        auto transaction = store.beginTransaction();
        auto items = folder.items();
        qint64 written = 0;
        ContactRecord record;
        while (nextRecord(record)) {
            auto item = items->add();
            fillItem(*item, record);
            item->save();
            ++written;
            if (progress.onItem)
                progress.onItem(written);
        }
        transaction->commit();
        return written;
    } catch (const outlook::Error& e) {
        throw ToolError(ExitStoreFailure,
                        e.message() + "\nNothing was written: the store is as it was before.");
    }
}

} // namespace twsp::storetool
