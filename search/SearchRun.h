#pragma once
// The search run: walks the ticked folders of the folder tree, builds the comparison
// key of every item (detailed mode) or table row (fast mode) and hands it to the
// duplicate index, which fills the results tree. It runs without a window: the window
// (or a tool, or a test) passes in what the run reads and shows, a callback that lets
// the window handle its pending messages once per item, and the cancel flag.

#include "shell/RunView.h"
#include "results/Marking.h"
#include "search/ComparisonKeys.h"
#include "search/DuplicateIndex.h"
#include "search/FieldList.h"
#include "search/KeyCollator.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace outlook {
class Folder;
class Items;
class Session;
} // namespace outlook

namespace twsp::similar {
struct Group;
} // namespace twsp::similar

namespace twsp {

// "Detailed" reads every item; "Fast" reads one table per folder and compares at most
// the first 255 characters of each field. "Similar" reads the table too, with the
// columns of the compared fields, and groups the items that are alike by kind of field
// (search/similar/SimilarSearch.h) once the folders that may share groups are read.
// The values are the choice's index.
enum class SearchMode : int { Detailed = 0, Fast = 1, Similar = 2 };

// The settings the run reads, each at the moment it uses it, so that a change made
// while the run lets the window breathe counts from then on.
class SearchSettingsSource {
public:
    virtual ~SearchSettingsSource() = default;
    // Read once per folder.
    virtual SearchMode searchMode() const = 0;
    // "Search for same folder duplicates". Read once per folder.
    virtual bool sameFolderDuplicates() const = 0;
    // The "Mark as duplicates" choice. Read once per item.
    virtual MarkRule markingRule() const = 0;
    // The field list's ticks. Read once per item (detailed) or per folder (fast); in
    // similar mode once for the folders grouped together.
    virtual FieldTicks tickedFields() const = 0;
    // Similar mode: the match probability a group needs; none: the built-in one.
    virtual std::optional<double> similarThreshold() const { return std::nullopt; }
};

// Fixed settings, for runs that nobody changes meanwhile (the store tool, tests).
struct FixedSearchSettings final : SearchSettingsSource {
    SearchMode mode = SearchMode::Detailed;
    bool sameFolder = false;
    MarkRule rule = MarkRule::OldestByLastModification;
    FieldTicks fields = defaultFieldTicks();
    std::optional<double> threshold;

    SearchMode searchMode() const override { return mode; }
    bool sameFolderDuplicates() const override { return sameFolder; }
    MarkRule markingRule() const override { return rule; }
    FieldTicks tickedFields() const override { return fields; }
    std::optional<double> similarThreshold() const override { return threshold; }
};

// The fully ticked nodes of the folder tree in tree order, walked one at a time so
// that ticks changed during the run count for the folders not reached yet.
class TickedFolderWalk {
public:
    virtual ~TickedFolderWalk() = default;
    // Moves to the first ticked node; false when there is none.
    virtual bool first() = 0;
    // Moves to the next ticked node after the current one; false at the end.
    virtual bool next() = 0;
    // The current node's record: the folder's entry ID and its store's ID (empty on a
    // node that is not a folder).
    virtual QString entryId() const = 0;
    virtual QString storeId() const = 0;
};

// The main window's search lists: the duplicate index (keys with their originals'
// entry IDs) and the fast-mode column names. They outlive a run: the index keeps its
// content until the next search clears it.
class SearchLists {
public:
    // The user locale's comparison.
    SearchLists();
    explicit SearchLists(const QString& localeName);

    KeyCollator collator;
    HashedOriginalsIndex originals{collator};
    TableFieldList tableFields{collator};
};

// Everything the run works on; none of it is owned by the run.
struct SearchRunParts {
    outlook::Session& session;
    TickedFolderWalk& folders;
    ResultRows& results;
    OriginalsIndex& originals;
    TableFieldList& tableFields;
    const SearchSettingsSource& settings;
    RunView& view;
    // Lets the window process its pending messages; called once per item or row.
    std::function<void()> breathe;
    // Set by the Cancel button; reset when a run starts.
    bool& cancel;
    // Similar mode: told of each group row once its item rows are in, with the group it
    // shows (for callers that show more of the group than its row holds).
    std::function<void(RowRef, const similar::Group&)> similarGroupAdded = {};
};

class SearchRun {
public:
    explicit SearchRun(SearchRunParts parts);
    ~SearchRun();

    // The whole run; the view is idle again however it ends.
    void run();

    static QString searchingText(const QString& folderPath);
    static QString closingText(int duplicates, int originals);
    static const QString& startHint();
    static const QString& closingHint();

private:
    void searchFolder();
    void detailedPass(outlook::Folder& folder, outlook::Items& items, int count);
    void fastPass(outlook::Folder& folder, outlook::Items& items);
    // Similar mode: reads the folder's rows into the items to group.
    void similarPass(outlook::Folder& folder, outlook::Items& items);
    // Similar mode: groups the items read since the index was last cleared and adds
    // the groups to the results; nothing is held afterwards. True when it found groups.
    bool groupSimilarItems();

    struct SimilarItems;

    SearchRunParts p_;
    QString previousStoreId_;
    std::unique_ptr<SimilarItems> similar_;
    // The store's pairs kept apart, for the similar search.
    std::vector<outlook::ItemPair> keptApart_;
};

} // namespace twsp
