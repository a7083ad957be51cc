#pragma once
// The results tree's data: group rows at the top level, item rows below them, the
// marking of duplicates as item rows are initialised, the sort order and the commands
// of its pop-up menu. Runs without a window; ItemsVST shows it.

#include "foldertree/VirtualTree.h"
#include "outlook/Outlook.h"
#include "results/ResultRows.h"
#include "results/Marking.h"
#include "results/RemovalRows.h"
#include "results/ResultsColumns.h"

#include <QHash>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace twsp {

class ResultsTree final : public ResultRows,
                          public RemovalRows,
                          private foldertree::TreeListener {
public:
    // The marking rule chosen at the moment an item row is initialised.
    using MarkRuleSource = std::function<MarkRule()>;

    ResultsTree();
    ~ResultsTree() override;
    ResultsTree(const ResultsTree&) = delete;
    ResultsTree& operator=(const ResultsTree&) = delete;

    foldertree::VirtualTree& tree() { return tree_; }
    const foldertree::VirtualTree& tree() const { return tree_; }

    void setMarkRuleSource(MarkRuleSource source) { markRule_ = std::move(source); }

    static foldertree::TreeNode* node(RowRef row) {
        return static_cast<foldertree::TreeNode*>(row.node);
    }
    static RowRef ref(foldertree::TreeNode* node) { return RowRef{node}; }

    // --- ResultRows -------------------------------------------------------------
    void beginUpdate() override;
    void endUpdate() override;
    RowRef findGroup(const QString& originalEntryId) const override;
    RowRef addGroupRow() override;
    RowRef addItemRow(RowRef group) override;
    // The record, open for changes: the row's place is checked again by the next sort.
    TTreeData& record(RowRef row) override;
    void initialiseRow(RowRef row) override;
    void clear() override;
    void expandAll() override;
    // Clears, then frees the cleared rows (releaseClearedRows) before new rows come,
    // so that those lie in memory as freshly as the first search's did.
    void clearInSteps(const std::function<void()>& betweenSteps) override;
    // Expands the groups some thousands at a time; the views learn of the expansion
    // once, at the end.
    void expandAllInSteps(const std::function<void()>& betweenSteps) override;
    // Told after each step of expandAllInSteps, with the top-level rows of the groups
    // it expanded, before the views learn of the expansion: the results view gets
    // ready for its one layout at the end meanwhile. Empty: nobody is told.
    using ExpansionStepListener = std::function<void(int firstGroup, int endGroup)>;
    // While the views learn of an expansion that this tree made of every group at once
    // (the end of expandAllInSteps, the pop-up menu's two commands), what it left:
    // every group with rows expanded, or every group collapsed. Unknown otherwise.
    enum class EveryGroup { Unknown, Expanded, Collapsed };
    EveryGroup everyGroup() const { return everyGroup_; }
    void setExpansionStepListener(ExpansionStepListener listener) {
        expansionStepListener_ = std::move(listener);
    }
    // Frees the rows of the last clear that new rows have not replaced yet (clear
    // leaves them for later), running `betweenSteps` between steps of the work.
    void releaseClearedRows(const std::function<void()>& betweenSteps = {});
    int tickedRowCount() const override;
    int groupCount() const override;

    // --- RemovalRows --------------------------------------------------------------
    RowRef firstTickedItemRow() const override;
    RowRef nextTickedItemRow(RowRef row) const override;
    bool isTicked(RowRef row) const override;
    bool isUnticked(RowRef row) const override;
    const TTreeData& rowRecord(RowRef row) const override { return node(row)->data; }
    RowRef firstRowOfGroup(RowRef row) const override;
    RowRef nextRowInGroup(RowRef row) const override;
    void deleteRows(const std::vector<RowRef>& rows) override;
    void noteNotRemoved(RowRef row, const QString& reason) override;
    // Why the last removal run could not take the row's item; empty when it did not
    // try or the row is not an item row that stayed.
    QString notRemovedReason(const foldertree::TreeNode* row) const;

    // --- Reading and changing -----------------------------------------------------
    // The item rows whose state is exactly ticked, in tree order.
    std::vector<RowRef> tickedItemRows() const;
    void setTicked(RowRef row, bool ticked);
    // Removes an item row (or a group row with its item rows).
    void deleteRow(RowRef row);

    // --- Sorting ----------------------------------------------------------------
    foldertree::SortDirection sortDirection() const { return tree_.sortDirection(); }
    // A click on a column header: sorts by the column in the current direction, flips
    // the direction and sorts by subject in the new one, so the groups end in subject
    // order and rows of equal subject stay in the order of the clicked column.
    void SortByHeaderClick(int column);

    // --- Pop-up menu --------------------------------------------------------------
    // Both change every group and tell the views once, at the end.
    void CollapseAll1Click();
    void ExpandAll1Click();
    void UncheckAll2Click();

    // --- "Not Duplicates" ---------------------------------------------------------
    // The pairs of items that "Not Duplicates" on `row` keeps apart: on a group row
    // every pair of its items, on an item row that item with each other item of its
    // group. Empty for a null row or a group of fewer than two items.
    std::vector<outlook::ItemPair> notDuplicatePairs(RowRef row) const;
    // The store of the row's items (its group's, for a group row).
    QString storeOfRow(RowRef row) const;
    // Takes the row out of the tree: a group row with its item rows; an item row, and
    // its group with it when fewer than two item rows remain. A group left with every
    // row ticked gets the row the marking rule keeps unticked again, so that removing
    // the ticked rows never takes every copy of a person.
    void removeNotDuplicates(RowRef row);
    // The pop-up menu's "Not Duplicates": records the row's pairs in their store, then
    // takes the row out. A store that cannot record them throws; the row then stays.
    void NotDuplicates1Click(RowRef row, outlook::Session& session);

private:
    RowRef addRow(foldertree::TreeNode* parent);
    void sortChangedRows();
    // Expands the groups at these top-level rows and sorts what they show, in a batch.
    void expandGroups(int first, int end);
    bool isShownExpanded(const foldertree::TreeNode* node) const;
    void ItemsVSTInitNode(foldertree::TreeNode& node);
    void indexGroup(foldertree::TreeNode* group) const;
    void unindexGroup(foldertree::TreeNode* group) const;
    void refreshGroupIndex() const;

    // TreeListener: keeps the entry-ID index in step with the top level.
    void nodesAboutToBeAdded(foldertree::TreeNode*, int, int) override {}
    void nodesAdded(foldertree::TreeNode* parent, int first, int last) override;
    void nodesAboutToBeRemoved(foldertree::TreeNode* parent, int first, int last) override;
    void nodesRemoved(foldertree::TreeNode*, int, int) override {}
    void treeAboutToBeCleared() override;
    void treeCleared() override {}
    void nodesAboutToBeSorted(const std::vector<foldertree::TreeNode*>&) override {}
    void nodesSorted(const std::vector<foldertree::TreeNode*>&) override {}
    void nodeCheckChanged(foldertree::TreeNode*) override {}
    void nodeExpandedChanged(foldertree::TreeNode*, bool) override {}
    void nodeDataChanged(foldertree::TreeNode* node) override;
    void scatteredNodesAboutToBeRemoved(const std::vector<foldertree::TreeNode*>& nodes) override;
    void scatteredNodesRemoved() override {}
    void forgetRow(foldertree::TreeNode* gone);

    foldertree::VirtualTree tree_;
    MarkRuleSource markRule_;
    // Group rows by the entry ID their record held when last indexed. A record may be
    // changed after the row was indexed, so changed group rows wait in staleGroups_
    // and are indexed again before the next lookup.
    mutable QHash<QString, std::vector<foldertree::TreeNode*>> groupsByEntryId_;
    mutable std::unordered_map<foldertree::TreeNode*, QString> indexedEntryId_;
    // The indexes of the last cleared rows, freed with them.
    QHash<QString, std::vector<foldertree::TreeNode*>> clearedGroupsByEntryId_;
    std::unordered_map<foldertree::TreeNode*, QString> clearedIndexedEntryId_;
    mutable std::unordered_set<foldertree::TreeNode*> staleGroups_;
    // Parents whose rows were added or changed since the last sort.
    std::unordered_set<foldertree::TreeNode*> changedParents_;
    bool bulkExpanding_ = false;
    // Rows added outside a batch were placed while their record was still empty.
    std::unordered_set<foldertree::TreeNode*> placedBeforeFilled_;
    ExpansionStepListener expansionStepListener_;
    EveryGroup everyGroup_ = EveryGroup::Unknown;
    // Rows that a removal run could not take, with the reason.
    std::unordered_map<const foldertree::TreeNode*, QString> notRemoved_;
};

} // namespace twsp
