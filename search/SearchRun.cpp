#include "search/SearchRun.h"

#include "outlook/Outlook.h"

#include <vector>

namespace twsp {
namespace {

// The searched folder with the texts every duplicate's row repeats read once: the
// library computes a folder's path anew on each call.
class SearchedFolder final : public outlook::Folder {
public:
    explicit SearchedFolder(std::unique_ptr<outlook::Folder> folder)
        : folder_(std::move(folder)), entryId_(folder_->entryId()), storeId_(folder_->storeId()),
          defaultItemType_(folder_->defaultItemType()), path_(folder_->folderPath()) {}

    QString name() const override { return folder_->name(); }
    QString entryId() const override { return entryId_; }
    QString storeId() const override { return storeId_; }
    int defaultItemType() const override { return defaultItemType_; }
    QString folderPath() const override { return path_; }
    std::unique_ptr<outlook::Folders> folders() override { return folder_->folders(); }
    std::unique_ptr<outlook::Items> items() override { return folder_->items(); }

private:
    std::unique_ptr<outlook::Folder> folder_;
    QString entryId_;
    QString storeId_;
    int defaultItemType_;
    QString path_;
};

} // namespace

SearchLists::SearchLists() = default;

SearchLists::SearchLists(const QString& localeName) : collator(localeName) {}

QString SearchRun::searchingText(const QString& folderPath) {
    return QStringLiteral("Searching for duplicates in ") + folderPath;
}

QString SearchRun::closingText(int duplicates, int originals) {
    return QStringLiteral("%1 duplicates and %2 original items found.")
        .arg(duplicates)
        .arg(originals);
}

const QString& SearchRun::startHint() {
    static const QString hint = QStringLiteral(
        "Search can be canceled by clicking \"Cancel button\".<br>Already found duplicates will "
        "remain on \"Found Duplicates\" list and can be removed. The remaining search can be "
        "restarted later.");
    return hint;
}

const QString& SearchRun::closingHint() {
    static const QString hint = QStringLiteral(
        "Change search settings in \"Search Settings\" to fewer fields to find more duplicates. "
        "If false duplicates are found, add more fields.<br>\"Fast\" mode compares only first "
        "255 characters of each field, to compare whole field change it to \"Detailed\".");
    return hint;
}

void SearchRun::run() {
    RunView& view = p_.view;
    {
        const RunFrame frame(view);
        try {
            view.setHint(startHint());
            view.showPage(TMainPage::SearchResults);
            p_.results.clearInSteps(p_.breathe);
            p_.cancel = false;
            previousStoreId_.clear();

            bool haveNode = p_.folders.first();
            while (haveNode && !p_.cancel) {
                // A node without a store ID is a store, not a folder.
                if (!p_.folders.storeId().isEmpty()) {
                    try {
                        searchFolder();
                    } catch (const std::exception&) {
                        // The folder is skipped; the search goes on with the next one.
                    }
                }
                p_.results.expandAllInSteps(p_.breathe);
                haveNode = p_.folders.next();
            }
        } catch (const std::exception&) {
            // Ends the run; the closing steps still run.
        }
    }
    view.setStatusText(closingText(p_.results.tickedRowCount(), p_.results.groupCount()));
    view.setHint(closingHint());
}

void SearchRun::searchFolder() {
    const QString storeId = p_.folders.storeId();
    std::unique_ptr<outlook::Folder> opened = p_.session.openFolder(p_.folders.entryId(), storeId);
    const std::unique_ptr<outlook::Items> items = opened->items();
    const int count = items->count();
    p_.view.setProgressPosition(0);
    p_.view.setProgressMaximum(count);
    const std::unique_ptr<SearchedFolder> folder =
        std::make_unique<SearchedFolder>(std::move(opened));
    p_.view.setStatusText(searchingText(folder->folderPath()));
    if (storeId != previousStoreId_) {
        // The pairs the user kept apart ("Not Duplicates") hold within their store.
        p_.originals.setKeptApart(p_.session.openStore(storeId)->keptApart());
    }
    if (p_.settings.sameFolderDuplicates() || storeId != previousStoreId_)
        p_.originals.clear();
    previousStoreId_ = storeId;
    p_.originals.reserve(p_.originals.size() + count);
    if (p_.settings.searchMode() == SearchMode::Detailed)
        detailedPass(*folder, *items, count);
    else
        fastPass(*folder, *items);
}

void SearchRun::detailedPass(outlook::Folder& folder, outlook::Items& items, int count) {
    // With no field to compare, no two items can be told to be alike.
    if (p_.settings.tickedFields().none())
        return;
    for (int position = 1; position <= count; ++position) {
        if (p_.breathe)
            p_.breathe();
        if (p_.cancel)
            return;
        try {
            const std::unique_ptr<outlook::Item> item = items.item(position);
            const QString key = NormalizeKey(BuildDetailedKey(*item, p_.settings.tickedFields()));
            const QString entryId = item->entryId();
            // Items that share nothing but empty fields are not duplicates of each other.
            if (!key.isEmpty())
                AddToDuplicateIndex(p_.originals, key, entryId, folder,
                                    {p_.session, p_.results, p_.settings.markingRule(), nullptr});
            p_.view.stepProgress();
        } catch (const std::exception&) {
            // The item is skipped without a progress step.
        }
    }
}

void SearchRun::fastPass(outlook::Folder& folder, outlook::Items& items) {
    const QString columns = BuildFastColumnList({.withFixedColumns = true},
                                                p_.settings.tickedFields(), p_.tableFields) +
                            u',' + LongTermEntryIdColumn;
    // Leaves only the ticked columns, the ones a key is made of.
    BuildFastColumnList({.withFixedColumns = false}, p_.settings.tickedFields(), p_.tableFields);

    const std::unique_ptr<outlook::TableRows> rows =
        items.executeQuery(QStringLiteral("SELECT ") + columns + QStringLiteral(" from Folder"));
    const TableRow row(*rows);
    std::vector<int> keyColumns;
    for (const QString& name : p_.tableFields.names())
        keyColumns.push_back(row.column(name));
    const int longTermIdColumn = row.column(LongTermEntryIdColumn);
    const int entryIdColumn = row.column(QStringLiteral("EntryID"));

    bool haveRow = rows->next();
    while (haveRow && !p_.tableFields.isEmpty() && !p_.cancel) {
        if (p_.breathe)
            p_.breathe();
        try {
            QString key;
            for (int column : keyColumns) {
                if (column < 0)
                    throw outlook::Error(QStringLiteral("a key column is missing from the table"));
                key += row.value(column).toDisplayText();
            }
            QString entryId;
            if (longTermIdColumn >= 0)
                entryId = row.value(longTermIdColumn).toDisplayText();
            if (entryId.isEmpty()) {
                if (entryIdColumn < 0)
                    throw outlook::Error(QStringLiteral("the table has no column EntryID"));
                entryId = row.value(entryIdColumn).toDisplayText();
            }
            const QString normalized = NormalizeKey(key);
            if (!normalized.isEmpty())
                AddToDuplicateIndex(p_.originals, normalized, entryId, folder,
                                    {p_.session, p_.results, p_.settings.markingRule(), &row});
            p_.view.stepProgress();
        } catch (const std::exception&) {
            // The row is skipped without a progress step.
        }
        haveRow = rows->next();
    }
}

} // namespace twsp
