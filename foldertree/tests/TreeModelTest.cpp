#include "foldertree/TreeModel.h"

#include "TreeText.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace foldertree;
using foldertree::testing::addRows;
using foldertree::testing::findNode;
using foldertree::testing::modelText;

namespace {

class SubjectColumns : public TreeColumns {
public:
    int columnCount() const override { return 2; }
    QString text(const TreeNode& node, int column) const override {
        return column == 0 ? node.data.Subject : QString::number(node.data.Size);
    }
    int imageIndex(const TreeNode& node, int column) const override {
        return column == 0 ? node.data.DefaultItemType : -1;
    }
    int compare(const TreeNode& a, const TreeNode& b, int column) const override {
        if (column == 1)
            return a.data.Size < b.data.Size ? -1 : a.data.Size > b.data.Size ? 1 : 0;
        return QString::compare(a.data.Subject, b.data.Subject);
    }
};

struct ModelFixture : ::testing::Test {
    ModelFixture() {
        tree.setComparison([](const TreeNode& a, const TreeNode& b) {
            return QString::compare(a.data.Subject, b.data.Subject);
        });
    }
    VirtualTree tree;
    TreeModel model{tree, std::make_unique<SubjectColumns>()};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

TEST_F(ModelFixture, FollowsAddsRemovesSortsAndClears) {
    addRows(tree, "[ ] c\n  [ ] c2\n  [ ] c1\n[ ] a\n");
    EXPECT_EQ(modelText(model), "[ ] a\n[ ] c\n  [ ] c2\n  [ ] c1\n");
    tree.setExpanded(findNode(tree, "c"), true);
    EXPECT_EQ(modelText(model), "[ ] a\n[ ] c\n  [ ] c1\n  [ ] c2\n");

    tree.addChild(findNode(tree, "c"), {.Subject = "c0"});
    tree.addChild(nullptr, {.Subject = "b"});
    tree.sortTree();
    EXPECT_EQ(modelText(model), "[ ] a\nb\n[ ] c\n  c0\n  [ ] c1\n  [ ] c2\n");

    tree.deleteNode(findNode(tree, "c1"));
    tree.deleteChildren(findNode(tree, "c"));
    EXPECT_EQ(modelText(model), "[ ] a\nb\n[ ] c\n");
    tree.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelFixture, PersistentIndexesFollowTheirNodesThroughASort) {
    addRows(tree, "a\nb\nc\n");
    findNode(tree, "a")->data.Size = 3;
    findNode(tree, "b")->data.Size = 2;
    findNode(tree, "c")->data.Size = 1;
    const QPersistentModelIndex a(model.index(0, 1));
    model.sort(1);
    EXPECT_EQ(modelText(model), "c\nb\na\n");
    EXPECT_EQ(a.row(), 2);
    EXPECT_EQ(a.column(), 1);
    EXPECT_EQ(a.data().toString(), "3");
}

TEST_F(ModelFixture, BatchEndPlacesNewRowsUnderSeveralParentsAndMovesPersistentIndexes) {
    addRows(tree, "b\n  b2\nd\n  d2\n");
    tree.setExpanded(findNode(tree, "b"), true);
    tree.setExpanded(findNode(tree, "d"), true);
    const QPersistentModelIndex d2(model.indexOf(findNode(tree, "d2")));
    const QPersistentModelIndex d(model.indexOf(findNode(tree, "d")));
    {
        VirtualTree::Batch batch(tree);
        tree.addChild(nullptr, {.Subject = "a"});
        tree.addChild(findNode(tree, "b"), {.Subject = "b1"});
        tree.addChild(findNode(tree, "d"), {.Subject = "d1"});
        tree.addChild(findNode(tree, "d"), {.Subject = "d3"});
        tree.addChild(nullptr, {.Subject = "c"});
    }
    EXPECT_EQ(modelText(model), "a\nb\n  b1\n  b2\nc\nd\n  d1\n  d2\n  d3\n");
    EXPECT_EQ(d.row(), 3);
    EXPECT_EQ(d2.row(), 1);
    EXPECT_EQ(d2.parent(), QModelIndex(d));
}

TEST_F(ModelFixture, UsersTickThroughSetDataPropagatesAndAnnouncesEveryChange) {
    addRows(tree, "[ ] s\n  [ ] f\n    [ ] g\n  [ ] k\n");
    int events = 0;
    tree.checked = [&](TreeNode&) { ++events; };
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex f = model.indexOf(findNode(tree, "f"));
    EXPECT_TRUE(model.flags(f).testFlag(Qt::ItemIsUserCheckable));
    ASSERT_TRUE(model.setData(f, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(modelText(model), "[~] s\n  [x] f\n    [x] g\n  [ ] k\n");
    EXPECT_EQ(changed.count(), 3); // f, g and s
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsUserCheckable));
}

TEST_F(ModelFixture, RolesGiveRecordNodeAndImage) {
    addRows(tree, "a\n");
    TreeNode* a = findNode(tree, "a");
    a->data.DefaultItemType = 2;
    const QModelIndex i = model.index(0, 0);
    EXPECT_EQ(i.data(TreeModel::NodeRole).value<TreeNode*>(), a);
    EXPECT_EQ(i.data(TreeModel::TreeDataRole).value<const TTreeData*>(), &a->data);
    EXPECT_EQ(i.data(TreeModel::ImageIndexRole).toInt(), 2);
    EXPECT_FALSE(i.data(Qt::DecorationRole).isValid());
    model.setDecorationProvider([](int image) { return QVariant(image * 10); });
    EXPECT_EQ(i.data(Qt::DecorationRole).toInt(), 20);
    EXPECT_FALSE(i.data(Qt::CheckStateRole).isValid());
}

TEST_F(ModelFixture, ExpansionGoesThroughTheTreeAndIsAnnounced) {
    addRows(tree, "s\n  b\n  a\n");
    QSignalSpy expanded(&model, &TreeModel::expandedChanged);
    model.setExpanded(model.index(0, 0), true);
    EXPECT_TRUE(findNode(tree, "s")->isExpanded());
    EXPECT_EQ(modelText(model), "s\n  a\n  b\n");
    ASSERT_EQ(expanded.count(), 1);
    EXPECT_EQ(expanded.at(0).at(1).toBool(), true);
}
