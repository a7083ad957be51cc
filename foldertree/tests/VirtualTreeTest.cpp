#include "foldertree/VirtualTree.h"

#include "TreeText.h"

#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>

using namespace foldertree;
using foldertree::testing::addRows;
using foldertree::testing::findNode;
using foldertree::testing::treeText;

namespace {

int bySubject(const TreeNode& a, const TreeNode& b) {
    return QString::compare(a.data.Subject, b.data.Subject);
}

// Compares only the first letter, so that rows with equal keys show the sort's stability.
int byFirstLetter(const TreeNode& a, const TreeNode& b) {
    return QString::compare(a.data.Subject.left(1), b.data.Subject.left(1));
}

struct SortedTree : ::testing::Test {
    SortedTree() { tree.setComparison(bySubject); }
    VirtualTree tree;
};

} // namespace

TEST(VirtualTree, KeepsStructureRowsAndCounts) {
    VirtualTree tree;
    addRows(tree, "a\n  a1\n  a2\nb\nc\n");
    EXPECT_EQ(tree.totalCount(), 5);
    TreeNode* b = findNode(tree, "b");
    TreeNode* a2 = findNode(tree, "a2");
    EXPECT_EQ(b->row(), 1);
    EXPECT_EQ(a2->row(), 1);
    EXPECT_EQ(a2->level(), 1);
    EXPECT_EQ(b->level(), 0);

    tree.insertChild(nullptr, 0)->data.Subject = "first";
    EXPECT_EQ(b->row(), 2);
    tree.deleteNode(findNode(tree, "a"));
    EXPECT_EQ(b->row(), 1);
    EXPECT_EQ(tree.totalCount(), 3);
    EXPECT_EQ(treeText(tree), "first\nb\nc\n");

    tree.deleteChildren(nullptr);
    EXPECT_TRUE(tree.isEmpty());
    addRows(tree, "x\n  y\n");
    tree.clear();
    EXPECT_EQ(tree.totalCount(), 0);
    EXPECT_EQ(tree.next(nullptr), nullptr);
}

// Nodes live in blocks that are reused: a node made where a deleted one lived, or after
// the tree was emptied, starts as new, and the tree stays whole (the checked build
// also sees every node destroyed once, the last ones with the tree).
TEST(VirtualTree, NodeStorageIsReusedAfterDeletesAndClear) {
    VirtualTree tree;
    for (int round = 0; round < 2; ++round) {
        for (int g = 0; g < 300; ++g) {
            TreeNode* group = tree.addChild(nullptr, {.Subject = QString::number(g)});
            tree.setCheckType(group, CheckType::TriState);
            for (int i = 0; i < 3; ++i)
                tree.setCheckType(tree.addChild(group, {.EntryID = QString("e%1").arg(i)}),
                                  CheckType::CheckBox);
            tree.setExpanded(group, true);
            tree.setCheckStateByUser(group, CheckState::Checked);
        }
        for (int g = 0; g < 100; ++g)
            tree.deleteNode(tree.root()->child(g));
        tree.deleteChildren(tree.root()->child(0));
        EXPECT_EQ(tree.totalCount(), 200 * 4 - 3);
        // Refills the freed slots.
        for (int g = 0; g < 150; ++g) {
            TreeNode* n = tree.addChild(nullptr, {.Subject = QString("new%1").arg(g)});
            EXPECT_TRUE(n->data.EntryID.isEmpty());
            EXPECT_EQ(n->checkState(), CheckState::Unchecked);
            EXPECT_FALSE(n->isExpanded());
            EXPECT_FALSE(n->hasChildren());
        }
        EXPECT_EQ(tree.totalCount(), 200 * 4 - 3 + 150);
        EXPECT_EQ(tree.root()->child(1)->child(2)->data.EntryID, "e2");
        EXPECT_EQ(tree.checkedNodes().size(), size_t(199 * 4 + 1));
        if (round == 0) {
            tree.clear();
            EXPECT_TRUE(tree.isEmpty());
            EXPECT_EQ(tree.next(nullptr), nullptr);
        }
    }
}

// Clearing leaves the nodes' records to be freed later: new nodes free two of them
// each, releaseClearedNodes frees the rest, and a clear before they are all gone,
// or the tree's end, frees each node exactly once (the checked build sees it).
TEST(VirtualTree, ClearedNodesAreFreedLater) {
    const QString shared = QString::fromLatin1("held by the records");
    const auto fill = [&](VirtualTree& tree, int groups) {
        for (int g = 0; g < groups; ++g) {
            TreeNode* group = tree.addChild(nullptr, {.Subject = shared});
            tree.addChild(group, {.Subject = shared});
        }
    };
    VirtualTree tree;
    fill(tree, 1000);
    tree.clear();
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_FALSE(shared.isDetached());
    // 500 new nodes free 1000 of the 2000 cleared ones.
    fill(tree, 250);
    EXPECT_EQ(tree.totalCount(), 500);
    EXPECT_TRUE(tree.releaseClearedNodes(999));
    EXPECT_FALSE(tree.releaseClearedNodes(1));
    EXPECT_FALSE(tree.releaseClearedNodes(100));
    EXPECT_EQ(tree.totalCount(), 500);
    tree.clear();
    while (tree.releaseClearedNodes(64)) {
    }
    EXPECT_TRUE(shared.isDetached());

    // Cleared twice with nodes left from the first clear; new nodes, old ones and the
    // tree's end.
    fill(tree, 800);
    tree.clear();
    fill(tree, 100);
    tree.clear();
    fill(tree, 300);
    EXPECT_EQ(tree.totalCount(), 600);
    EXPECT_EQ(treeText(tree).count(shared), 600);
}

// Thousands of siblings span several chunks of the child list: rows, positions and
// neighbours must stay right through inserts and deletes anywhere.
TEST(VirtualTree, RowsStayRightWithManySiblings) {
    VirtualTree tree;
    QRandomGenerator random(3);
    std::vector<TreeNode*> expected;
    for (int i = 0; i < 3000; ++i) {
        const int row = random.bounded(int(expected.size()) + 1);
        expected.insert(expected.begin() + row, tree.insertChild(nullptr, row));
    }
    for (int i = 0; i < 1500; ++i) {
        const int row = random.bounded(int(expected.size()));
        tree.deleteNode(expected[size_t(row)]);
        expected.erase(expected.begin() + row);
    }
    ASSERT_EQ(tree.root()->childCount(), int(expected.size()));
    EXPECT_EQ(tree.totalCount(), int(expected.size()));
    for (int row = 0; row < int(expected.size()); ++row) {
        TreeNode* n = expected[size_t(row)];
        ASSERT_EQ(tree.root()->child(row), n) << row;
        ASSERT_EQ(n->row(), row);
        ASSERT_EQ(n->nextSibling(),
                  row + 1 < int(expected.size()) ? expected[size_t(row + 1)] : nullptr);
        ASSERT_EQ(n->previousSibling(), row > 0 ? expected[size_t(row - 1)] : nullptr);
    }
}

TEST(VirtualTree, WalksInTreeOrderParentsFirst) {
    VirtualTree tree;
    addRows(tree, "a\n  a1\n    a11\n  a2\nb\n  b1\n");
    QStringList seen;
    for (TreeNode* n = tree.next(nullptr); n; n = tree.next(n))
        seen << n->data.Subject;
    EXPECT_EQ(seen.join(' '), "a a1 a11 a2 b b1");
    EXPECT_EQ(tree.nextSkippingChildren(findNode(tree, "a"))->data.Subject, "b");
}

TEST_F(SortedTree, AddingOutsideABatchSortsTheParentsChildren) {
    for (const char* s : {"c", "a", "d", "b"})
        tree.addChild(nullptr, {.Subject = s});
    EXPECT_EQ(treeText(tree), "a\nb\nc\nd\n");
}

TEST_F(SortedTree, BatchEndSortsTopLevelAndExpandedNodesOnly) {
    addRows(tree, "b\n  z\n  y\na\n  z\n  y\n");
    // Children of collapsed nodes keep their order until the node is expanded.
    EXPECT_EQ(treeText(tree), "a\n  z\n  y\nb\n  z\n  y\n");
    tree.setExpanded(findNode(tree, "b"), true);
    EXPECT_EQ(treeText(tree), "a\n  z\n  y\nb\n  y\n  z\n");
    {
        VirtualTree::Batch outer(tree);
        tree.setExpanded(findNode(tree, "a"), true); // sorts a's children at once
        VirtualTree::Batch inner(tree);
        tree.addChild(nullptr, {.Subject = "0"});
    }
    EXPECT_EQ(treeText(tree), "0\na\n  y\n  z\nb\n  y\n  z\n");
}

TEST(VirtualTree, SortingIsStableInBothDirections) {
    VirtualTree tree;
    tree.setComparison(byFirstLetter);
    addRows(tree, "b1\na1\nb2\na2\nb3\n");
    EXPECT_EQ(treeText(tree), "a1\na2\nb1\nb2\nb3\n");
    tree.setSortDirection(SortDirection::Descending);
    tree.sortTree();
    EXPECT_EQ(treeText(tree), "b1\nb2\nb3\na1\na2\n");
    tree.addChild(nullptr, {.Subject = "b4"});
    tree.addChild(nullptr, {.Subject = "c"});
    EXPECT_EQ(treeText(tree), "c\nb1\nb2\nb3\nb4\na1\na2\n");
}

// Compares the first two letters; the kept prefix holds only the first, so that rows
// with equal prefixes are told apart by the records.
int byFirstTwo(const TreeNode& a, const TreeNode& b) {
    return QString::compare(a.data.Subject.left(2), b.data.Subject.left(2));
}
quint64 firstLetter(const TreeNode& n) {
    return n.data.Subject.isEmpty() ? 0 : n.data.Subject.at(0).unicode();
}

// Placing new rows by binary search must give exactly what a stable sort of the whole
// list gives, also when rows with equal keys arrive in many batches, with and without
// kept prefixes, in both directions.
TEST(VirtualTree, IncrementalPlacementMatchesAFullStableSort) {
    QRandomGenerator random(7);
    for (const bool prefixed : {false, true}) {
        for (const auto direction : {SortDirection::Ascending, SortDirection::Descending}) {
            for (const int batchSize : {1, 3, 40}) {
                VirtualTree tree;
                if (prefixed)
                    tree.setComparison(byFirstTwo, firstLetter);
                else
                    tree.setComparison(byFirstTwo);
                tree.setSortDirection(direction);
                QStringList added;
                for (int i = 0; i < 2000; i += batchSize) {
                    VirtualTree::Batch batch(tree);
                    for (int k = 0; k < batchSize; ++k) {
                        const QString s = QString(QChar(u'a' + random.bounded(6))) +
                                          QChar(u'a' + random.bounded(3)) + QString::number(i + k);
                        tree.addChild(nullptr)->data.Subject = s;
                        added << s;
                    }
                }
                const bool descending = direction == SortDirection::Descending;
                std::stable_sort(
                    added.begin(), added.end(), [&](const QString& a, const QString& b) {
                        return descending ? a.left(2) > b.left(2) : a.left(2) < b.left(2);
                    });
                EXPECT_EQ(treeText(tree), added.join('\n') + '\n')
                    << "batch size " << batchSize << (prefixed ? ", prefixed" : "")
                    << (descending ? ", descending" : "");
            }
        }
    }
}

// A long list keeps its children's prefixes beside them. The copies follow a changed
// record and a new prefix function, also when the changed row stays where it is and
// only later rows are placed among the others.
TEST(VirtualTree, KeptPrefixesFollowChangedRecordsAndANewPrefixFunction) {
    VirtualTree tree;
    tree.setComparison(bySubject, firstLetter);
    QStringList expected;
    {
        VirtualTree::Batch batch(tree);
        for (int i = 0; i < 300; ++i) {
            expected << QString("m%1").arg(i, 3, 10, QChar('0'));
            tree.addChild(nullptr, {.Subject = expected.back()});
        }
    }
    TreeNode* y = tree.addChild(nullptr, {.Subject = "y"});
    tree.addChild(nullptr, {.Subject = "x"}); // placed before y, whose prefix is kept
    y->data.Subject = "zz";                   // still last
    tree.nodeChanged(y);
    tree.sortTree();
    tree.addChild(nullptr, {.Subject = "za"});
    expected << "x"
             << "za"
             << "zz";
    EXPECT_EQ(treeText(tree), expected.join('\n') + '\n');

    // The same order by other numbers: nothing moves, but every kept number is old.
    tree.setComparison(bySubject, [](const TreeNode& n) { return firstLetter(n) + 1000; });
    tree.sortTree();
    tree.addChild(nullptr, {.Subject = "b"});
    expected.prepend("b");
    EXPECT_EQ(treeText(tree), expected.join('\n') + '\n');

    // Emptied row by row, the list starts afresh.
    while (tree.root()->hasChildren())
        tree.deleteNode(tree.root()->lastChild());
    addRows(tree, "q\np\n");
    EXPECT_EQ(treeText(tree), "p\nq\n");
}

TEST_F(SortedTree, ChangedRecordIsPlacedAgainByTheNextSort) {
    addRows(tree, "a\nb\nc\n");
    TreeNode* a = findNode(tree, "a");
    a->data.Subject = "z";
    tree.nodeChanged(a);
    tree.sortTree();
    EXPECT_EQ(treeText(tree), "b\nc\nz\n");
}

TEST_F(SortedTree, OneOffSortByAnotherComparisonThenAutomaticSortAgain) {
    addRows(tree, "a2\nb1\na1\n");
    tree.sortTree(
        [](const TreeNode& x, const TreeNode& y) {
            return QString::compare(x.data.Subject.mid(1), y.data.Subject.mid(1));
        },
        SortDirection::Ascending);
    EXPECT_EQ(treeText(tree), "a1\nb1\na2\n");
    tree.sortTree();
    EXPECT_EQ(treeText(tree), "a1\na2\nb1\n");
}

TEST(VirtualTree, UserTickPropagatesApplicationTickDoesNot) {
    VirtualTree tree;
    int events = 0;
    tree.checked = [&](TreeNode&) { ++events; };
    addRows(tree, "[ ] s\n  [ ] f\n    [ ] g\n    [ ] h\n  [ ] k\n");

    tree.setCheckStateByUser(findNode(tree, "f"), CheckState::Checked);
    EXPECT_EQ(treeText(tree), "[~] s\n  [x] f\n    [x] g\n    [x] h\n  [ ] k\n");
    tree.setCheckStateByUser(findNode(tree, "k"), CheckState::Checked);
    EXPECT_EQ(treeText(tree), "[x] s\n  [x] f\n    [x] g\n    [x] h\n  [x] k\n");
    tree.setCheckStateByUser(findNode(tree, "g"), CheckState::Unchecked);
    EXPECT_EQ(treeText(tree), "[~] s\n  [~] f\n    [ ] g\n    [x] h\n  [x] k\n");
    EXPECT_EQ(events, 3);

    tree.setCheckState(findNode(tree, "s"), CheckState::Unchecked);
    EXPECT_EQ(treeText(tree), "[ ] s\n  [~] f\n    [ ] g\n    [x] h\n  [x] k\n");
    EXPECT_EQ(events, 3);
    std::vector<QString> checked;
    for (TreeNode* n : tree.checkedNodes())
        checked.push_back(n->data.Subject);
    EXPECT_EQ(checked, (std::vector<QString>{"h", "k"}));
}

TEST(VirtualTree, TwoStateRowsUnderRowsWithoutCheckBoxDoNotPropagate) {
    VirtualTree tree;
    addRows(tree, "group\n  one\n  two\n");
    for (const char* s : {"one", "two"})
        tree.setCheckType(findNode(tree, s), CheckType::CheckBox);
    tree.setCheckStateByUser(findNode(tree, "one"), CheckState::Checked);
    EXPECT_EQ(treeText(tree), "group\n  [x] one\n  [ ] two\n");
}

TEST_F(SortedTree, ExpandingRunsTheHandlerFirstAndFullExpandReachesNewChildren) {
    addRows(tree, "s\n  placeholder\nt\n");
    QStringList expanded;
    tree.expanding = [&](TreeNode& n) {
        expanded << n.data.Subject;
        if (n.data.Subject == "s") {
            tree.deleteChildren(&n);
            for (const char* name : {"y", "x"}) {
                TreeNode* c = tree.addChild(&n, {.Subject = name});
                tree.addChild(c, {.Subject = QString(name) + "1"});
            }
        }
        return true;
    };
    tree.fullExpand();
    EXPECT_EQ(expanded.join(' '), "s x y");
    EXPECT_EQ(treeText(tree), "s\n  x\n    x1\n  y\n    y1\nt\n");
    EXPECT_TRUE(findNode(tree, "x")->isExpanded());
    EXPECT_FALSE(findNode(tree, "t")->isExpanded());

    tree.fullCollapse();
    EXPECT_FALSE(findNode(tree, "s")->isExpanded());
    tree.setExpanded(findNode(tree, "s"), true);
    EXPECT_EQ(expanded.join(' '), "s x y s");
}
