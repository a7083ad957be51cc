/*
 * Writes contact records into one Outlook contacts folder inside a single store transaction. The
 * caller supplies records through a callback that fills a reused record and returns false when
 * there are no more; each record becomes a new item that is filled and saved, and the transaction
 * commits only after the last one. Store errors come back as a store-failure tool error.
 */
#include "ContactItems.h"

#include "Command.h"

namespace twsp::storetool {

using contacts::ContactRecord;
using corre::fillItem;

qint64 writeContacts(outlook::Store& store, outlook::Folder& folder,
                     const std::function<bool(ContactRecord&)>& nextRecord,
                     const WriteProgress& progress) {
    // Wraps the fixed folder in a callback so that both overloads share one path.
    return writeContacts(
        store, [&]() -> outlook::Folder& { return folder; }, nextRecord, progress);
}

qint64 writeContacts(outlook::Store& store, const std::function<outlook::Folder&()>& openFolder,
                     const std::function<bool(ContactRecord&)>& nextRecord,
                     const WriteProgress& progress) {
    try {
        auto transaction = store.beginTransaction();
        // The folder is opened after the transaction has begun, so its lookup and type check
        // happen inside it.
        outlook::Folder& folder = openFolder();
        if (folder.defaultItemType() != outlook::ContactItem)
            throw ToolError(ExitNotFound, QString("the folder \"%1\" holds %2 items, not contacts")
                                              .arg(folder.folderPath(),
                                                   folder.defaultItemType() == outlook::MailItem
                                                       ? QString("mail")
                                                       : QString("other")));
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
        // Reached only when every record was saved; an exception from the loop skips the commit.
        transaction->commit();
        return written;
    } catch (const outlook::Error& e) {
        throw ToolError(ExitStoreFailure,
                        e.message() + "\nNothing was written: the store is as it was before.");
    }
}

} // namespace twsp::storetool
