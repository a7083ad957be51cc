#pragma once
// The results tree's columns as a TreeModel shows them.

#include "foldertree/TreeModel.h"
#include "results/ResultsColumns.h"

#include <QLocale>

namespace twsp {

class ResultsTree;

class ResultsTreeColumns final : public foldertree::TreeColumns {
public:
    // Dates are written in `locale`'s short date and long time; the rows that a removal
    // could not take tell why in their tooltip when `results` is given.
    explicit ResultsTreeColumns(QLocale locale = QLocale(), const ResultsTree* results = nullptr)
        : locale_(std::move(locale)), results_(results) {}

    int columnCount() const override { return resultsColumnCount; }
    QVariant headerData(int column, int role) const override;
    QString text(const foldertree::TreeNode& node, int column) const override;
    int imageIndex(const foldertree::TreeNode& node, int column) const override;
    int compare(const foldertree::TreeNode& a, const foldertree::TreeNode& b,
                int column) const override;
    // Group rows: "Group of N items"; item rows: "Duplicate" when ticked (the removal
    // takes it), "Kept item" when not, and the group's subject; both with their level.
    QString description(const foldertree::TreeNode& node, int column) const override;
    // Item rows, under their group rows, are leaves.
    bool neverHasChildren(const foldertree::TreeNode& node) const override;
    // "Not removed: " and the reason, on every cell of a row the removal left.
    QString toolTip(const foldertree::TreeNode& node, int column) const override;

private:
    QLocale locale_;
    const ResultsTree* results_;
};

} // namespace twsp
