/*
 * Ties a vCard file to one folder of the store. load copies the file's cards into that folder
 * inside one transaction and records the folder id; writeBack rebuilds the card list from the
 * folder and hands it to the file object. Both requireUnchanged and writeBack refuse to run until
 * a load has completed and set loaded_.
 */
#include "corre/ContactFileStore.h"

#include "corre/Catalog.h"
#include "corre/ContactItem.h"
#include "outlook/Outlook.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace corre {

using outlook::Error;
using outlook::Value;

// The path is made absolute and cleaned before hashing, so "a/../x.vcf" and "x.vcf" from the same
// directory share one cache; 32 hex digits keep 128 bits of the SHA-256.
QString ContactFileStore::cachePath(const QString& profileFolder, const QString& contactFile) {
    const QByteArray hash = QCryptographicHash::hash(
        QDir::cleanPath(QFileInfo(contactFile).absoluteFilePath()).toUtf8(),
        QCryptographicHash::Sha256);
    return profileFolder + QStringLiteral("/Contact Files/") +
           QString::fromLatin1(hash.toHex().left(32)) + QStringLiteral(".sqlite");
}

void ContactFileStore::load(StoreFile& store) {
    twsp::contacts::ParseResult read = file_.read();
    // A read error throws before the transaction begins, so the store is not touched.
    if (!read.fileError.isEmpty())
        throw Error(read.fileError);
    const Catalog& catalog = Catalog::get();
    // One change of the store: a load cut off leaves the folder as it was.
    store.beginTransaction();
    try {
        folder_ = 0;
        // With several children of that name the last one wins; with none, a contact folder is
        // made under the root.
        for (const FolderRow& child : store.children(store.root().id))
            if (child.name == folderName())
                folder_ = child.id;
        if (!folder_)
            folder_ = store.addFolder(store.root().id, folderName(), outlook::ContactItem).id;
        // The folder is emptied first so it ends up holding the file's cards and nothing else.
        for (qint64 id : store.itemIds(folder_))
            store.deleteItem(id);
        // One stamp for the whole load: every card gets the same creation and modification time.
        const Value stamp(nowStamp());
        for (const twsp::contacts::ContactRecord& record : read.records) {
            ItemRecord r;
            r.folder = folder_;
            r.itemType = outlook::ContactItem;
            // One empty slot per catalog column, since recordToValues indexes values by column.
            r.values.assign(catalog.columns().size(), Value());
            r.values[size_t(catalog.messageClass().column)] =
                Value(Catalog::standardMessageClass(outlook::ContactItem));
            try {
                recordToValues(record, r.values);
            } catch (const Error&) {
                continue; // a card the store cannot hold is left out, as a server's is
            }
            // recordToValues writes an empty value for each blank known property, which can clear
            // the class preset above; a blank class is set back to the standard one.
            Value& cls = r.values[size_t(catalog.messageClass().column)];
            if (cls.isEmpty() || cls.text().isEmpty())
                cls = Value(Catalog::standardMessageClass(outlook::ContactItem));
            r.values[size_t(catalog.creationTime().column)] = stamp;
            r.values[size_t(catalog.lastModificationTime().column)] = stamp;
            r.extra = record.extraLines.join(QLatin1Char('\n'));
            store.saveItem(r, {}, {});
        }
        store.commitTransaction();
    } catch (...) {
        // Any exception undoes the whole load and is rethrown, so a failed load does not set
        // loaded_.
        store.rollbackTransaction();
        throw;
    }
    loaded_ = true;
}

void ContactFileStore::requireUnchanged() const {
    if (!loaded_)
        throw Error(QStringLiteral("the contact file \"%1\" is not loaded").arg(file_.path()));
    if (const QString changed = file_.checkUnchanged(); !changed.isEmpty())
        throw Error(changed);
}

void ContactFileStore::writeBack(StoreFile& store) {
    if (!loaded_)
        throw Error(QStringLiteral("the contact file \"%1\" is not loaded").arg(file_.path()));
    QList<twsp::contacts::ContactRecord> records;
    for (qint64 id : store.itemIds(folder_)) {
        ItemRecord r;
        // An id whose item cannot be loaded is left out of the written file.
        if (!store.loadItem(id, r))
            continue;
        twsp::contacts::ContactRecord record = recordFromValues(r.values);
        // Splitting drops empty lines; load joined them with the same separator.
        if (!r.extra.isEmpty())
            record.extraLines = r.extra.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        records << record;
    }
    if (const QString failed = file_.writeBack(records); !failed.isEmpty())
        throw Error(failed);
}

} // namespace corre
