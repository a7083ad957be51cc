/*
 * Runs one duplicate search over the ticked folders in tree order, in a detailed, fast or similar
 * mode. run clears the results and walks the folders. searchFolder opens each folder, decides
 * whether the key index in p_.originals starts anew, reloads the kept-apart pairs when the store
 * changes, and hands the items to one pass. The detailed and fast passes index each item at once,
 * while the similar pass only collects rows into similar_. groupSimilarItems turns those rows into
 * result groups whenever the index starts anew, and once more at the end. Errors are caught per
 * item, group, folder and run, so a failure skips only its own part.
 */
#include "search/SearchRun.h"

#include "outlook/NoDate.h"
#include "outlook/Outlook.h"
#include "search/EmptyFieldCount.h"
#include "search/similar/SimilarSearch.h"

#include <QHash>
#include <vector>

namespace twsp {
namespace {

// The searched folder with the texts every duplicate's row repeats read once: the
// library computes a folder's path anew on each call.
class SearchedFolder final : public outlook::Folder {
public:
    // The four texts are read once here. The wrapped folder stays owned, and name, folders and
    // items still go to it on every call.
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

// Keeps the results tree's batch balanced on every path out of a block.
class RowsBatch {
public:
    // The batch begins here and ends in the destructor, so an exception thrown while a group's
    // rows are being added still closes it.
    explicit RowsBatch(ResultRows& rows) : rows_(rows) { rows_.beginUpdate(); }
    ~RowsBatch() { rows_.endUpdate(); }
    RowsBatch(const RowsBatch&) = delete;
    RowsBatch& operator=(const RowsBatch&) = delete;

private:
    ResultRows& rows_;
};

// A table cell as the similar search compares it: empty when unset.
QString similarValueText(const outlook::Value& value) {
    // A date at or after outlook::kNoDate counts as unset, the same as an empty cell.
    if (value.kind() == outlook::Value::Kind::DateTime &&
        value.dateTime().days >= outlook::kNoDate)
        return {};
    // Trimming makes a cell of only white space empty, so it does not count as a value in
    // similarPass.
    return value.toDisplayText().trimmed();
}

// The row's long-term entry ID where the table has one, else its entry ID. Throws when
// the table has neither column.
QString rowEntryId(const TableRow& row, int longTermIdColumn, int entryIdColumn) {
    QString entryId;
    // A negative column index means the table lacks that column.
    if (longTermIdColumn >= 0)
        entryId = row.value(longTermIdColumn).toDisplayText();
    // An empty long-term ID also falls back to the plain entry ID.
    if (entryId.isEmpty()) {
        if (entryIdColumn < 0)
            throw outlook::Error(QStringLiteral("the table has no column EntryID"));
        entryId = row.value(entryIdColumn).toDisplayText();
    }
    return entryId;
}

} // namespace

// The items a similar search has read and not grouped yet, with what their rows show.
struct SearchRun::SimilarItems {
    struct Folder {
        QString entryId;
        QString storeId;
        QString path;
        int defaultItemType = 0;
    };
    struct Item {
        QString entryId;
        QString subject;
        double creationTime = 0;
        double lastModificationTime = 0;
        qint32 size = 0;
        int folder = 0;
    };

    // fields is declared before search, so it is filled first, before search is built from it.
    SimilarItems(std::vector<similar::FieldSpec> compared, similar::Options options)
        : fields(std::move(compared)), search(fields, std::move(options)) {}

    std::vector<similar::FieldSpec> fields;
    similar::SimilarSearch search;
    std::vector<Folder> folders;
    std::vector<Item> items;
    // The index of each item named by a pair kept apart, by entry ID; -1 until it is met.
    QHash<QString, int> keptApartItems;
};

SearchRun::SearchRun(SearchRunParts parts) : p_(std::move(parts)) {}

SearchRun::~SearchRun() = default;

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
        // The frame's scope closes after any caught error and before the closing status text and
        // hint are set.
        const RunFrame frame(view);
        try {
            view.setHint(startHint());
            view.showPage(TMainPage::SearchResults);
            p_.results.clearInSteps(p_.breathe);
            // A cancel left over from an earlier run is forgotten only after the results have been
            // cleared.
            p_.cancel = false;
            // Because it is empty, the first folder always counts as a new store: it starts a
            // fresh index and loads its store's pairs.
            previousStoreId_.clear();

            // Similar items left over from an earlier run are dropped without grouping.
            similar_.reset();
            keptApart_.clear();

            bool haveNode = p_.folders.first();
            // Cancel is checked once per node; the node being searched stops by itself through the
            // passes' own checks.
            while (haveNode && !p_.cancel) {
                // A node without a store ID is a store, not a folder.
                if (!p_.folders.storeId().isEmpty()) {
                    try {
                        searchFolder();
                    } catch (const std::exception&) {
                        // The folder is skipped; the search goes on with the next one.
                    }
                }
                // The results are expanded after every node, store nodes included.
                p_.results.expandAllInSteps(p_.breathe);
                haveNode = p_.folders.next();
            }
            // Groups the similar items of the last folders, and expands again only if groups were
            // shown.
            if (groupSimilarItems())
                p_.results.expandAllInSteps(p_.breathe);
        } catch (const std::exception&) {
            // Ends the run; the closing steps still run.
        }
    }
    // Ticked rows are reported as duplicates and groups as originals.
    view.setStatusText(closingText(p_.results.tickedRowCount(), p_.results.groupCount()));
    view.setHint(closingHint());
}

void SearchRun::searchFolder() {
    const QString storeId = p_.folders.storeId();
    std::unique_ptr<outlook::Folder> opened = p_.session.openFolder(p_.folders.entryId(), storeId);
    const std::unique_ptr<outlook::Items> items = opened->items();
    const int count = items->count();
    p_.view.setProgressPosition(0);
    // The progress range is the folder's item count; a skipped item leaves the bar short of its
    // end.
    p_.view.setProgressMaximum(count);
    const std::unique_ptr<SearchedFolder> folder =
        std::make_unique<SearchedFolder>(std::move(opened));
    p_.view.setStatusText(searchingText(folder->folderPath()));
    // Example with the same-folder setting off: folders A and B in store S1, then C in store S2. A
    // starts an index (the previous ID is empty), B shares it, and C starts another.
    const bool newIndex = p_.settings.sameFolderDuplicates() || storeId != previousStoreId_;
    // The items read so far share no group with this folder's.
    if (newIndex)
        groupSimilarItems();
    if (storeId != previousStoreId_) {
        // The pairs the user kept apart ("Not Duplicates") hold within their store.
        keptApart_ = p_.session.openStore(storeId)->keptApart();
        p_.originals.setKeptApart(keptApart_);
    }
    if (newIndex)
        p_.originals.clear();
    previousStoreId_ = storeId;
    const SearchMode mode = p_.settings.searchMode();
    // The similar pass keeps its own item list and never reads p_.originals, so the reserve is
    // skipped.
    if (mode == SearchMode::Similar) {
        similarPass(*folder, *items);
        return;
    }
    // Makes room for up to count more keys on top of those already indexed for the same store or
    // folder.
    p_.originals.reserve(p_.originals.size() + count);
    if (mode == SearchMode::Detailed)
        detailedPass(*folder, *items, count);
    else
        fastPass(*folder, *items);
}

void SearchRun::detailedPass(outlook::Folder& folder, outlook::Items& items, int count) {
    // With no field to compare, no two items can be told to be alike.
    if (p_.settings.tickedFields().none())
        return;
    // Items are read by position, from 1 to count.
    for (int position = 1; position <= count; ++position) {
        // breathe runs before the cancel check, so a click on Cancel handled during breathe stops
        // the loop at once.
        if (p_.breathe)
            p_.breathe();
        if (p_.cancel)
            return;
        try {
            const std::unique_ptr<outlook::Item> item = items.item(position);
            // A key is built for every item, even one with no ticked field set; the empty-key test
            // below then drops it.
            const QString key = NormalizeKey(BuildDetailedKey(*item, p_.settings.tickedFields()));
            const QString entryId = item->entryId();
            // Items that share nothing but empty fields are not duplicates of each other.
            if (!key.isEmpty())
                AddToDuplicateIndex(p_.originals, key, entryId, folder,
                                    {p_.session, p_.results, p_.settings.markingRule(), nullptr});
            // Progress steps only after the item has been handled in full.
            p_.view.stepProgress();
        } catch (const std::exception&) {
            // The item is skipped without a progress step.
        }
    }
}

void SearchRun::fastPass(outlook::Folder& folder, outlook::Items& items) {
    // This list, with the fixed columns and the long-term ID, is what the query selects.
    const QString columns = BuildFastColumnList({.withFixedColumns = true},
                                                p_.settings.tickedFields(), p_.tableFields) +
                            u',' + LongTermEntryIdColumn;
    // Leaves only the ticked columns, the ones a key is made of.
    BuildFastColumnList({.withFixedColumns = false}, p_.settings.tickedFields(), p_.tableFields);

    const std::unique_ptr<outlook::TableRows> rows =
        items.executeQuery(QStringLiteral("SELECT ") + columns + QStringLiteral(" from Folder"));
    // row reads whichever table row rows->next() last moved to, so one object serves the whole
    // loop.
    const TableRow row(*rows);
    std::vector<int> keyColumns;
    for (const QString& name : p_.tableFields.names())
        keyColumns.push_back(row.column(name));
    const int longTermIdColumn = row.column(LongTermEntryIdColumn);
    const int entryIdColumn = row.column(QStringLiteral("EntryID"));

    // Reused from row to row.
    QString key;
    QString normalized;
    bool haveRow = rows->next();
    // With no key column left in p_.tableFields, the loop ends before it reads any row.
    while (haveRow && !p_.tableFields.isEmpty() && !p_.cancel) {
        if (p_.breathe)
            p_.breathe();
        try {
            // resize(0) keeps the string's capacity, so building keys allocates only when a key
            // gets longer.
            key.resize(0);
            for (int column : keyColumns) {
                if (column < 0)
                    throw outlook::Error(QStringLiteral("a key column is missing from the table"));
                const outlook::Value value = row.value(column);
                if (value.kind() == outlook::Value::Kind::Text)
                    key += value.text();
                else
                    key += value.toDisplayText();
            }
            const QString entryId = rowEntryId(row, longTermIdColumn, entryIdColumn);
            // The normalised key goes into a string reused from row to row.
            NormalizeKey(key, normalized);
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

void SearchRun::similarPass(outlook::Folder& folder, outlook::Items& items) {
    // similar_ is created on the first folder after each grouping and then collects rows across
    // folders until the next grouping.
    if (!similar_) {
        // The fields stay those of the first folder until the items are grouped.
        std::vector<similar::FieldSpec> fields =
            similar::similarFieldsFor(p_.settings.tickedFields());
        // With no field to compare, no two items can be told to be alike.
        if (fields.empty())
            return;
        similar::Options options;
        if (const std::optional<double> threshold = p_.settings.similarThreshold())
            options.threshold = *threshold;
        options.breathe = p_.breathe;
        options.cancel = &p_.cancel;
        similar_ = std::make_unique<SimilarItems>(std::move(fields), std::move(options));
        // Every item named by a pair starts at -1, meaning not yet met; only these entry IDs are
        // looked up later.
        for (const outlook::ItemPair& pair : keptApart_) {
            similar_->keptApartItems.insert(pair.first, -1);
            similar_->keptApartItems.insert(pair.second, -1);
        }
    }
    SimilarItems& similar = *similar_;

    // The fixed columns, the message class and the compared fields, each once.
    QStringList columns = fixedTableColumns();
    columns << QStringLiteral("MessageClass");
    // The case-insensitive test keeps a compared field that is already a fixed column from being
    // selected twice.
    for (const similar::FieldSpec& field : similar.fields)
        if (!columns.contains(field.property, Qt::CaseInsensitive))
            columns << field.property;
    columns << LongTermEntryIdColumn;
    const std::unique_ptr<outlook::TableRows> rows = items.executeQuery(
        QStringLiteral("SELECT ") + columns.join(u',') + QStringLiteral(" from Folder"));
    const TableRow row(*rows);
    std::vector<int> fieldColumns;
    for (const similar::FieldSpec& field : similar.fields) {
        const int column = row.column(field.property);
        // Throwing here leaves the folder before it is listed; run's per-folder catch then skips
        // it.
        if (column < 0)
            throw outlook::Error(
                QStringLiteral("the table has no column %1").arg(field.property));
        fieldColumns.push_back(column);
    }
    const int classColumn = row.column(QStringLiteral("MessageClass"));
    const int longTermIdColumn = row.column(LongTermEntryIdColumn);
    const int entryIdColumn = row.column(QStringLiteral("EntryID"));

    // The position this folder gets in similar.folders, stored in each of its items.
    const int folderIndex = int(similar.folders.size());
    similar.folders.push_back(
        {folder.entryId(), folder.storeId(), folder.folderPath(), folder.defaultItemType()});

    QStringList values;
    bool haveRow = rows->next();
    while (haveRow && !p_.cancel) {
        if (p_.breathe)
            p_.breathe();
        try {
            // A distribution list is no person to compare.
            const bool isList =
                classColumn >= 0 &&
                row.value(classColumn)
                    .toDisplayText()
                    .startsWith(QLatin1String("IPM.DistList"), Qt::CaseInsensitive);
            values.clear();
            bool anyValue = false;
            // Values stay in field order, so position i always belongs to similar.fields[i].
            for (int column : fieldColumns) {
                values << similarValueText(row.value(column));
                anyValue = anyValue || !values.constLast().isEmpty();
            }
            const QString entryId = rowEntryId(row, longTermIdColumn, entryIdColumn);
            // Items that share nothing but empty fields are not duplicates of each other.
            if (!isList && anyValue) {
                SimilarItems::Item item;
                item.entryId = entryId;
                item.subject = row.value(QStringLiteral("Subject")).toDisplayText();
                item.creationTime = tableDateTime(row.value(QStringLiteral("CreationTime")));
                item.lastModificationTime =
                    tableDateTime(row.value(QStringLiteral("LastModificationTime")));
                item.size = tableInteger(row.value(QStringLiteral("Size")));
                item.folder = folderIndex;
                // Each index is used later as a position in similar.items, so the item is pushed
                // right after add, keeping both lists in the same order.
                const int index = similar.search.add(values);
                // Only entry IDs named by a pair are in the map, so other items leave it
                // unchanged.
                if (const auto kept = similar.keptApartItems.find(entryId);
                    kept != similar.keptApartItems.end())
                    *kept = index;
                similar.items.push_back(std::move(item));
            }
            p_.view.stepProgress();
        } catch (const std::exception&) {
            // The row is skipped without a progress step.
        }
        haveRow = rows->next();
    }
}

bool SearchRun::groupSimilarItems() {
    // Moving similar_ out means the collected items are dropped after this call, whatever its
    // outcome, and the next folder starts a fresh collection.
    const std::unique_ptr<SimilarItems> similar = std::move(similar_);
    // Fewer than two items can form no group, and a cancel drops the collected items without
    // grouping.
    if (!similar || p_.cancel || similar->items.size() < 2)
        return false;
    for (const outlook::ItemPair& pair : keptApart_) {
        const auto first = similar->keptApartItems.constFind(pair.first);
        const auto second = similar->keptApartItems.constFind(pair.second);
        // Only pairs whose two items were both met, and met as different entries, are passed on.
        if (first != similar->keptApartItems.constEnd() && *first >= 0 &&
            second != similar->keptApartItems.constEnd() && *second >= 0 && *first != *second)
            similar->search.keepApart(*first, *second);
    }
    std::vector<similar::Group> groups;
    try {
        groups = similar->search.run();
    } catch (const std::exception&) {
        return false; // nothing to show of these folders
    }

    for (const similar::Group& group : groups) {
        if (p_.breathe)
            p_.breathe();
        if (p_.cancel)
            break;
        try {
            const MarkRule rule = p_.settings.markingRule();
            // Counted before any row is added, so that a failure adds no part of a group.
            std::vector<qint32> emptyFields(group.members.size(), 0);
            // Each member is opened only when the marking rule counts empty fields; otherwise
            // every count stays 0.
            if (countsEmptyFields(rule)) {
                for (size_t m = 0; m < group.members.size(); ++m) {
                    const SimilarItems::Item& item = similar->items.at(size_t(group.members[m]));
                    const SimilarItems::Folder& folder = similar->folders.at(size_t(item.folder));
                    emptyFields[m] =
                        CountEmptyFields(*p_.session.openItem(item.entryId, folder.storeId));
                }
            }
            const RowsBatch batch(p_.results);
            const SimilarItems::Item& first = similar->items.at(size_t(group.members.front()));
            // The group row takes its subject, entry ID and item type from the group's first
            // member.
            const RowRef groupRow = p_.results.addGroupRow();
            {
                TTreeData& record = p_.results.record(groupRow);
                record.DefaultItemType =
                    quint8(similar->folders.at(size_t(first.folder)).defaultItemType);
                record.Subject = first.subject;
                record.EntryID = first.entryId;
                record.MatchedOn = similar::matchedOnText(group);
            }
            // Each row is initialised only after its record has been filled.
            p_.results.initialiseRow(groupRow);
            for (size_t m = 0; m < group.members.size(); ++m) {
                const SimilarItems::Item& item = similar->items.at(size_t(group.members[m]));
                const SimilarItems::Folder& folder = similar->folders.at(size_t(item.folder));
                const RowRef row = p_.results.addItemRow(groupRow);
                TTreeData& record = p_.results.record(row);
                record.DefaultItemType = quint8(folder.defaultItemType);
                record.Subject = item.subject;
                record.Folder = folder.path;
                record.EntryID = item.entryId;
                record.StoreID = folder.storeId;
                record.CreationTime = item.creationTime;
                record.LastModificationTime = item.lastModificationTime;
                record.Size = item.size;
                record.EmptyFields = emptyFields[m];
                p_.results.initialiseRow(row);
            }
            // Called only once all of the group's rows have been added.
            if (p_.similarGroupAdded)
                p_.similarGroupAdded(groupRow, group);
        } catch (const std::exception&) {
            // The group is left out; the others are shown.
        }
    }
    // True whenever the search gave groups, even if a cancel stopped the loop or some groups
    // failed.
    return !groups.empty();
}

} // namespace twsp
