#pragma once
// Contact records to and from store items.

#include "ContactRecord.h"
#include "corre/ContactItem.h"
#include "outlook/Outlook.h"

#include <functional>

namespace twsp::storetool {

// Records to items and back: the store's own conversion (corre/ContactItem.h).
using corre::fillItem;
using corre::readItem;

// Writes the records as new items of the folder in one transaction of its store:
// all of them or, when anything fails, none. Returns the number written.
struct WriteProgress {
    std::function<void(qint64 done)> onItem; // may be empty
};
qint64 writeContacts(outlook::Store& store, outlook::Folder& folder,
                     const std::function<bool(contacts::ContactRecord&)>& nextRecord,
                     const WriteProgress& progress = {});
// The same, with the folder given by `openFolder` inside that transaction: a folder that
// it creates there is gone again when anything fails.
qint64 writeContacts(outlook::Store& store, const std::function<outlook::Folder&()>& openFolder,
                     const std::function<bool(contacts::ContactRecord&)>& nextRecord,
                     const WriteProgress& progress = {});
// The same for several folders in one transaction: `openFolder(f)` for f = 0 ..
// folderCount - 1 in turn, each followed by its records (`nextRecord(f, record)` until it
// returns false).
qint64 writeContactFolders(outlook::Store& store, qsizetype folderCount,
                           const std::function<outlook::Folder&(qsizetype)>& openFolder,
                           const std::function<bool(qsizetype, contacts::ContactRecord&)>& nextRecord,
                           const WriteProgress& progress = {});

} // namespace twsp::storetool
