/*
 * Tests the foldertree::TreeModel that shows a ResultsTree through ResultsTreeColumns, without any
 * view. Each test builds rows through the tree, with addMember or with the row calls inside a
 * batch. It then reads them back through the model: cell texts, check states, image indexes and
 * flags. A QAbstractItemModelTester in Fatal mode checks every change the model signals. The last
 * test therefore passes mainly by raising no model error through sorts, deletions, collapsing,
 * unticking and clearing.
 */
#include "results/ResultsModel.h"

#include "ResultsTestSupport.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace twsp;
using namespace twsp::testing;

namespace {

constexpr double march5 = 45356.0;

struct ModelFixture : ::testing::Test {
    ResultsTree tree;
    foldertree::TreeModel model{tree.tree(), std::make_unique<ResultsTreeColumns>(
                                                 QLocale(QLocale::English, QLocale::UnitedStates))};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

TEST_F(ModelFixture, ShowsGroupsAndItemRowsWithTheirColumns) {
    addMember(tree, "b", {"Bob", march5, march5 + 0.5, 2048});
    addMember(tree, "b", {"bob", march5 + 0.25, march5, 1023});
    addMember(tree, "a", {"Al", 0, 0, 1024});
    addMember(tree, "a", {"Al", 0, 0, 2047});
    tree.expandAll();
    // A date with no fraction shows the day only, and one with a fraction adds the time: march5 +
    // 0.5 gives "3/5/24 12:00:00 PM", and march5 + 0.25 gives 6:00:00 AM. Sizes round down to kb:
    // 2047 gives "1 kb", 1023 gives "0 kb".
    EXPECT_EQ(modelText(model), "Al |  |  |  |  | \n"
                                "  [ ] Al |  | 12/30/99 | 12/30/99 | 1 kb | \n"
                                "  [x] Al |  | 12/30/99 | 12/30/99 | 1 kb | \n"
                                "Bob |  |  |  |  | \n"
                                "  [x] Bob |  | 3/5/24 12:00:00 PM | 3/5/24 | 2 kb | \n"
                                "  [ ] bob |  | 3/5/24 | 3/5/24 6:00:00 AM | 0 kb | \n");

    QStringList captions;
    for (int c = 0; c < model.columnCount(); ++c)
        captions << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(captions, QStringList({"Subject", "Folder", "Creation Time", "Last Modification Time",
                                     "Size", "Matched On"}));
}

TEST_F(ModelFixture, ImagesAndCheckBoxes) {
    tree.beginUpdate();
    // Each record is filled before its initialiseRow, and everything runs inside one batch.
    const RowRef g = tree.addGroupRow();
    tree.record(g).DefaultItemType = 2;
    tree.initialiseRow(g);
    const RowRef i = tree.addItemRow(g);
    tree.record(i).DefaultItemType = 7;
    tree.initialiseRow(i);
    tree.endUpdate();

    const QModelIndex group = model.index(0, 0);
    const QModelIndex item = model.index(0, 0, group);
    // Column 0 carries the record's DefaultItemType as its image index; other columns give -1.
    EXPECT_EQ(model.data(group, foldertree::TreeModel::ImageIndexRole).toInt(), 2);
    EXPECT_EQ(model.data(item, foldertree::TreeModel::ImageIndexRole).toInt(), 7);
    EXPECT_EQ(model.data(model.index(0, 4, group), foldertree::TreeModel::ImageIndexRole).toInt(),
              -1);
    EXPECT_FALSE(model.data(group, Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.flags(group).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_TRUE(model.flags(item).testFlag(Qt::ItemIsUserCheckable));

    // The user's tick applies to the row alone.
    EXPECT_TRUE(model.setData(item, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(tree.tickedRowCount(), 1);
    EXPECT_FALSE(model.data(group, Qt::CheckStateRole).isValid());
}

TEST_F(ModelFixture, StaysConsistentThroughSortsRemovalsAndClearing) {
    // 30 members go into 7 groups keyed "0" to "6". Because of the expandAll at i == 10, later
    // members arrive in groups that are already expanded.
    for (int i = 0; i < 30; ++i) {
        const QString id = QString::number(i % 7);
        addMember(tree, id, {QStringLiteral("S%1").arg((i * 5) % 7), 0, 0, i * 300});
        if (i == 10)
            tree.expandAll();
    }
    tree.SortByHeaderClick(SizeColumn);
    tree.SortByHeaderClick(FolderColumn);
    for (RowRef r : tree.tickedItemRows())
        tree.deleteRow(r);
    EXPECT_EQ(tree.tickedRowCount(), 0);
    // Deleting every ticked item row leaves all 7 groups in place.
    EXPECT_EQ(tree.groupCount(), 7);
    tree.CollapseAll1Click();
    tree.UncheckAll2Click();
    tree.clear();
    EXPECT_EQ(model.rowCount(), 0);
}
