/*
 * Writes contact records into store folders as new items. The two writeContacts overloads both
 * reduce to writeContactFolders: a fixed folder becomes an opener that returns it, and a single
 * opener becomes a loop over one folder whose index is ignored. writeContactFolders opens each
 * folder in turn, checks that it holds contacts, then pulls records until the callback says stop,
 * filling and saving one new item each and reporting the running count. An ordinary store gets one
 * transaction that is committed only after the last folder, while a CardDAV store is written item
 * by item.
 */
#include "ContactItems.h"
#include "corre/Profile.h"

#include "Command.h"

namespace twsp::storetool {

using contacts::ContactRecord;
using corre::fillItem;

// The fixed folder goes through the same path as one opened inside the transaction, so it gets the
// same contact-folder check.
qint64 writeContacts(outlook::Store& store, outlook::Folder& folder,
                     const std::function<bool(ContactRecord&)>& nextRecord,
                     const WriteProgress& progress) {
    return writeContacts(
        store, [&]() -> outlook::Folder& { return folder; }, nextRecord, progress);
}

qint64 writeContacts(outlook::Store& store, const std::function<outlook::Folder&()>& openFolder,
                     const std::function<bool(ContactRecord&)>& nextRecord,
                     const WriteProgress& progress) {
    // Always a single folder (folderCount 1), so both lambdas can drop the index, which is 0 each
    // time.
    return writeContactFolders(
        store, 1, [&](qsizetype) -> outlook::Folder& { return openFolder(); },
        [&](qsizetype, ContactRecord& record) { return nextRecord(record); }, progress);
}

qint64 writeContactFolders(outlook::Store& store, qsizetype folderCount,
                           const std::function<outlook::Folder&(qsizetype)>& openFolder,
                           const std::function<bool(qsizetype, ContactRecord&)>& nextRecord,
                           const WriteProgress& progress) {
    // The address books of a CardDAV store take each new card on the server at once,
    // where no transaction can take it back: the cards are written one by one, and a
    // failure says how many went before it.
    const bool oneByOne = store.kind() == corre::kCardDavStoreKind;
    // Counts saved items across all folders; it is what onItem receives and what the one-by-one
    // failure message reports.
    qint64 written = 0;
    try {
        // Stays null for a CardDAV store, so nothing is committed at the end and each item stands
        // as its save left it.
        std::unique_ptr<outlook::Store::Transaction> transaction;
        if (!oneByOne)
            transaction = store.beginTransaction();
        for (qsizetype f = 0; f < folderCount; ++f) {
            outlook::Folder& folder = openFolder(f);
            // The check comes before any record of this folder is taken. A ToolError is not an
            // outlook::Error, so it leaves this function uncaught, and any transaction is dropped
            // uncommitted.
            if (folder.defaultItemType() != outlook::ContactItem)
                throw ToolError(ExitNotFound,
                                QString("the folder \"%1\" holds %2 items, not contacts")
                                    .arg(folder.folderPath(),
                                         folder.defaultItemType() == outlook::MailItem
                                             ? QString("mail")
                                             : QString("other")));
            auto items = folder.items();
            // One record object is reused for the whole folder: each nextRecord call refills it
            // before a new item is added and filled from it.
            ContactRecord record;
            while (nextRecord(f, record)) {
                auto item = items->add();
                fillItem(*item, record);
                item->save();
                ++written;
                if (progress.onItem)
                    progress.onItem(written);
            }
        }
        if (transaction)
            transaction->commit();
        return written;
    } catch (const outlook::Error& e) {
        // Only store errors are reworded here; ToolErrors from the check or the callbacks pass
        // through unchanged. Example: a CardDAV save failing on the 13th card leaves written at
        // 12, giving "The 12 contacts before it were written".
        if (oneByOne)
            throw ToolError(ExitStoreFailure,
                            e.message() + QString("\nThe %1 contacts before it were written; "
                                                  "the rest were not.")
                                              .arg(written));
        // The transaction's unique_ptr was destroyed, uncommitted, when the exception left the try
        // block, before this handler runs.
        throw ToolError(ExitStoreFailure,
                        e.message() + "\nNothing was written: the store is as it was before.");
    }
}

} // namespace twsp::storetool
