/*
 * Tests TreeModel as a Qt item model over a VirtualTree. It checks how the model follows adds,
 * deletes, sorts and clears, and which signals it sends: inserts at the sorted place, moves,
 * layout changes that name only the affected parent, and nothing for a sort that changes nothing.
 * It also checks how announcements are held back for an interval and how persistent indexes follow
 * their nodes. SubjectColumns gives the model two columns, and every fixture runs a fatal-mode
 * model tester.
 */
#include "foldertree/TreeModel.h"

#include "TreeText.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace foldertree;
using foldertree::testing::addRows;
using foldertree::testing::findNode;
using foldertree::testing::modelText;

namespace {

// Column 0 shows the subject, with the default item type as its image. Column 1 shows the size
// with no image (-1) and compares sizes as numbers, which is what model.sort(1) relies on.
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
        // The tree's own order, by subject, is used by sortTree and when placing added rows.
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
    // Children of a collapsed node keep their order of addition, c2 before c1, until expanding the
    // node sorts them.
    EXPECT_EQ(modelText(model), "[ ] a\n[ ] c\n  [ ] c2\n  [ ] c1\n");
    tree.setExpanded(findNode(tree, "c"), true);
    EXPECT_EQ(modelText(model), "[ ] a\n[ ] c\n  [ ] c1\n  [ ] c2\n");

    tree.addChild(findNode(tree, "c"), {.Subject = "c0"});
    tree.addChild(nullptr, {.Subject = "b"});
    tree.sortTree();
    // Rows added with addChild have no check box, unlike rows written with "[ ]".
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
    // Sorting by size reverses the rows. The persistent index on column 1 follows a to row 2 and
    // keeps its column.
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
    // The batch places its rows under several parents when it ends. d is pushed down by a, b and c
    // to row 3, and d2 moves to row 1 under d.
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
    // Three dataChanged signals: f and g become checked and s becomes mixed. k is unchanged, so it
    // is not announced.
    EXPECT_EQ(changed.count(), 3); // f, g and s
    EXPECT_EQ(events, 1);
    // Only column 0 carries a check box.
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
    // The provider maps the image index to the decoration, so image 2 gives 20. Without a provider
    // there is no decoration.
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
    // The second signal argument is the new expanded state. Expanding the node also sorted its
    // children, a before b.
    ASSERT_EQ(expanded.count(), 1);
    EXPECT_EQ(expanded.at(0).at(1).toBool(), true);
}

// What a view is told decides what it costs: a row placed at its sorted position is an
// insert there, never a layout change; a sort that changes nothing says nothing; a
// reordering of one parent's rows names that parent and moves only its indexes.
struct AnnouncementFixture : ModelFixture {
    AnnouncementFixture() {
        addRows(tree, "a\n  a2\n  a1\nc\n  c1\ne\n");
        tree.setExpanded(findNode(tree, "a"), true);
        tree.setExpanded(findNode(tree, "c"), true);
        // The setup's own signals are cleared, so each test counts only what it causes.
        for (QSignalSpy* spy : {&inserted, &moved, &layoutAbout, &reset})
            spy->clear();
    }
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy moved{&model, &QAbstractItemModel::rowsMoved};
    QSignalSpy layoutAbout{&model, &QAbstractItemModel::layoutAboutToBeChanged};
    QSignalSpy reset{&model, &QAbstractItemModel::modelReset};

    int structuralSignals() const {
        return int(inserted.count() + moved.count() + layoutAbout.count() + reset.count());
    }
};

TEST_F(AnnouncementFixture, ARowPlacedInABatchIsOneInsertAtItsPlace) {
    const QPersistentModelIndex e(model.indexOf(findNode(tree, "e")));
    const QPersistentModelIndex a1(model.indexOf(findNode(tree, "a1")));
    {
        VirtualTree::Batch batch(tree);
        tree.addChild(nullptr, {.Subject = "b"});
        tree.addChild(findNode(tree, "a"), {.Subject = "a0"});
    }
    // Each new row is a single-row insert at its sorted place: b at root row 1 and a0 at row 0
    // under a. The persistent e moves from row 2 to 3, and a1 from row 0 to 1.
    EXPECT_EQ(modelText(model), "a\n  a0\n  a1\n  a2\nb\nc\n  c1\ne\n");
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(moved.count() + layoutAbout.count(), 0);
    QList<std::tuple<QString, int, int>> places;
    for (const QList<QVariant>& signal : inserted) {
        const auto parent = signal.at(0).value<QModelIndex>();
        places.append({parent.isValid() ? parent.data().toString() : QString(),
                       signal.at(1).toInt(), signal.at(2).toInt()});
    }
    EXPECT_TRUE(places.contains(std::tuple<QString, int, int>{"", 1, 1}));
    EXPECT_TRUE(places.contains(std::tuple<QString, int, int>{"a", 0, 0}));
    EXPECT_EQ(e.row(), 3);
    EXPECT_EQ(a1.row(), 1);

    // Outside a batch the row is added, placed and announced at its place too.
    inserted.clear();
    tree.addChild(nullptr, {.Subject = "d"});
    ASSERT_EQ(inserted.count(), 1);
    // With a, b and c before it, d goes in at row 3.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
    EXPECT_EQ(moved.count() + layoutAbout.count(), 0);
}

TEST_F(AnnouncementFixture, ASortThatChangesNothingSaysNothing) {
    tree.sortTree();
    { VirtualTree::Batch batch(tree); }
    tree.sortChildren(findNode(tree, "a"));
    // Sorted by another column that happens to give the same order, then by the
    // tree's own comparison again.
    model.sort(0);
    layoutAbout.clear();
    tree.setSortDirection(SortDirection::Descending);
    // Turning the direction to descending and back to ascending before sorting leaves the order as
    // it was, so the final sortTree must say nothing.
    tree.setSortDirection(SortDirection::Ascending);
    tree.sortTree();
    EXPECT_EQ(structuralSignals(), 0);
}

TEST_F(AnnouncementFixture, ReorderingOneParentsRowsNamesOnlyThatParent) {
    addRows(tree, "c2\nc3\n", findNode(tree, "c"));
    tree.sortTree();
    EXPECT_EQ(modelText(model), "a\n  a1\n  a2\nc\n  c1\n  c2\n  c3\ne\n");
    const QPersistentModelIndex a2(model.indexOf(findNode(tree, "a2")));
    const QPersistentModelIndex c1(model.indexOf(findNode(tree, "c1")));
    layoutAbout.clear();
    inserted.clear();
    const auto rename = [&](const char* from, const char* to) {
        findNode(tree, from)->data.Subject = to;
        tree.nodeChanged(findNode(tree, to));
    };
    rename("c1", "zc1");
    rename("c3", "c0");
    tree.sortTree();
    // Three of c's rows changed places, so one layout change is sent and it names only c. The
    // persistent c1, now zc1, follows to row 2, and a2 is untouched.
    EXPECT_EQ(modelText(model), "a\n  a1\n  a2\nc\n  c0\n  c2\n  zc1\ne\n");
    ASSERT_EQ(layoutAbout.count(), 1);
    const auto parents = layoutAbout.at(0).at(0).value<QList<QPersistentModelIndex>>();
    ASSERT_EQ(parents.size(), 1);
    EXPECT_EQ(parents.at(0).data().toString(), "c");
    EXPECT_EQ(c1.row(), 2);
    EXPECT_EQ(c1.data().toString(), "zc1");
    EXPECT_EQ(a2.row(), 1);

    // A single row that changes its place is a move.
    rename("c2", "zz");
    layoutAbout.clear();
    tree.sortTree();
    EXPECT_EQ(modelText(model), "a\n  a1\n  a2\nc\n  c0\n  zc1\n  zz\ne\n");
    EXPECT_EQ(layoutAbout.count(), 0);
    // Moving zz from row 1 to the end is a single rowsMoved. Argument 1 is the source start and
    // argument 4 is the destination row (3, the position after the last row before the move).
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(1).toInt(), 1);
    EXPECT_EQ(moved.at(0).at(4).toInt(), 3);
    EXPECT_EQ(c1.row(), 1);
}

// With an interval, the rows added while the tree keeps changing are announced
// together; meanwhile the model shows the tree as last announced, consistently.
TEST_F(AnnouncementFixture, HeldBackChangesAreAnnouncedTogether) {
    // The interval is a minute, so nothing goes out on its own during the test. Each add is its
    // own batch and is held back.
    model.setAnnouncementInterval(60'000);
    const auto add = [&](TreeNode* parent, const char* subject) {
        VirtualTree::Batch batch(tree);
        tree.addChild(parent, {.Subject = subject});
    };
    add(nullptr, "b");
    add(nullptr, "d");
    add(findNode(tree, "d"), "d1");
    add(findNode(tree, "c"), "c0");
    add(nullptr, "0");
    EXPECT_TRUE(model.hasPendingAnnouncements());
    EXPECT_EQ(inserted.count(), 0);
    // Until announcePending is called, the model still shows the rows as last announced, and its
    // indexes point at those rows.
    EXPECT_EQ(modelText(model), "a\n  a1\n  a2\nc\n  c1\ne\n");
    const QPersistentModelIndex e(model.index(2, 0));
    EXPECT_EQ(e.data().toString(), "e");

    model.announcePending();
    EXPECT_FALSE(model.hasPendingAnnouncements());
    EXPECT_EQ(modelText(model), "0\na\n  a1\n  a2\nb\nc\n  c0\n  c1\nd\n  d1\ne\n");
    // Four new rows sort before e (0, b, c0 and d with d1 under it, where c0 and d1 are not
    // top-level), so e moves from row 2 to row 5... namely 0, b and d come before e at the top
    // level, so e moves from row 2 to row 5.
    EXPECT_EQ(e.row(), 5);

    // A removal, an expansion or a reset first announces what was held back.
    add(nullptr, "f");
    add(nullptr, "g");
    // The removal first announces the held-back f and g, then removes b.
    tree.deleteNode(findNode(tree, "b"));
    EXPECT_EQ(modelText(model), "0\na\n  a1\n  a2\nc\n  c0\n  c1\nd\n  d1\ne\nf\ng\n");
    add(findNode(tree, "d"), "d0");
    // The expansion first announces the held-back d0, so d is shown expanded with both children.
    tree.setExpanded(findNode(tree, "d"), true);
    EXPECT_FALSE(model.hasPendingAnnouncements());
    EXPECT_EQ(modelText(model), "0\na\n  a1\n  a2\nc\n  c0\n  c1\nd\n  d0\n  d1\ne\nf\ng\n");
    add(nullptr, "h");
    add(nullptr, "i");
    // Clearing drops the held-back h and i, and nothing is left pending.
    tree.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.hasPendingAnnouncements());
}

TEST_F(AnnouncementFixture, HeldBackChangesGoOutWhenTheIntervalIsOver) {
    model.setAnnouncementInterval(20);
    tree.addChild(nullptr, {.Subject = "b"});
    tree.addChild(nullptr, {.Subject = "d"});
    EXPECT_TRUE(model.hasPendingAnnouncements());
    // qWaitFor runs the event loop for up to five seconds, so the interval's timer can fire. Rows
    // added outside a batch were held back as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.hasPendingAnnouncements(); }, 5000));
    EXPECT_EQ(modelText(model), "a\n  a1\n  a2\nb\nc\n  c1\nd\ne\n");
}

// New rows scattered over many places go out as one insert at the end and one layout
// change of their parent: each insert in the middle costs the views a walk over all
// their persistent indexes.
TEST_F(ModelFixture, ScatteredNewRowsAreOneInsertAndOneLayoutChange) {
    addRows(tree, "b\nd\nf\nh\nj\n");
    const QPersistentModelIndex j(model.index(4, 0));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy layoutAbout(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    {
        VirtualTree::Batch batch(tree);
        for (const char* s : {"i", "a", "g", "c", "e"})
            tree.addChild(nullptr, {.Subject = s});
    }
    EXPECT_EQ(modelText(model), "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n");
    ASSERT_EQ(inserted.count(), 1);
    // The five new rows go in as one insert after the five known rows (rows 5 to 9). One layout
    // change then sorts them into place, and j moves from row 4 to row 9.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 5);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 9);
    EXPECT_EQ(layoutAbout.count(), 1);
    EXPECT_EQ(j.row(), 9);
}

// Many rows scattered among many go out as one insert after the known rows and one
// layout change, with nothing told per known row. While they are held back, the model
// keeps showing the rows as last announced.
TEST_F(ModelFixture, ScatteredNewRowsAmongManyAreOneInsertAndOneLayoutChange) {
    // Numbers are padded to four digits, so text order matches number order. The known rows are
    // the even numbers r0000 to r3998, 2000 rows in all.
    const auto subject = [](int i) { return QStringLiteral("r%1").arg(i, 4, 10, QChar(u'0')); };
    QStringList rows;
    {
        VirtualTree::Batch batch(tree);
        for (int i = 0; i < 4000; i += 2) {
            tree.addChild(nullptr, {.Subject = subject(i)});
            rows << subject(i);
        }
    }
    const QString before = modelText(model);
    const QPersistentModelIndex last(model.index(1999, 0));
    model.setAnnouncementInterval(60'000);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy layoutAbout(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    // Twenty places, one of them a run of two rows.
    QStringList added;
    // Twenty odd numbers, 1, 201 and so on up to 3801, plus r0201a, which sorts right after r0201.
    // That makes 21 new rows.
    for (int i = 1; i < 4000; i += 200)
        added << subject(i);
    added << subject(201) + u'a';
    for (const QString& s : added) {
        VirtualTree::Batch batch(tree);
        tree.addChild(nullptr, {.Subject = s});
    }
    EXPECT_TRUE(model.hasPendingAnnouncements());
    EXPECT_EQ(modelText(model), before);
    EXPECT_EQ(model.index(1999, 0).data().toString(), subject(3998));
    // A known row's tick is told after the rows held back, at its new place.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    TreeNode* ticked = findNode(tree, subject(3998));
    tree.setCheckType(ticked, CheckType::CheckBox);
    tree.setCheckState(ticked, CheckState::Checked);
    // The tick on a known row is held back along with the new rows.
    EXPECT_EQ(changed.count(), 0);

    model.announcePending();
    rows << added;
    rows.sort();
    rows.last().prepend(QStringLiteral("[x] "));
    EXPECT_EQ(modelText(model), rows.join(u'\n') + u'\n');
    ASSERT_EQ(inserted.count(), 1);
    // The 21 new rows go in as rows 2000 to 2020. r3998 is still the largest subject, so it ends
    // at row 2020 and its tick is announced there.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2000);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2020);
    EXPECT_EQ(layoutAbout.count(), 1);
    EXPECT_EQ(last.row(), 2020);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(2020, 0));
}

TEST_F(ModelFixture, ARowExpandedBeforeItIsAnnouncedIsAnnouncedExpanded) {
    addRows(tree, "a\n");
    QSignalSpy expanded(&model, &TreeModel::expandedChanged);
    {
        VirtualTree::Batch batch(tree);
        TreeNode* group = tree.addChild(nullptr, {.Subject = "0"});
        tree.addChild(group, {.Subject = "01"});
        // The group is expanded inside the batch before its row exists in the model, so no signal
        // can go out yet.
        tree.setExpanded(group, true);
        EXPECT_EQ(expanded.count(), 0);
    }
    EXPECT_EQ(modelText(model), "0\n  01\na\n");
    ASSERT_EQ(expanded.count(), 1);
    // After the batch the group's row is announced expanded at its final index, row 0, because "0"
    // sorts before "a".
    EXPECT_EQ(expanded.at(0).at(0).value<QModelIndex>(), model.index(0, 0));
    EXPECT_TRUE(expanded.at(0).at(1).toBool());
}

TEST_F(ModelFixture, RowsDeletedTogetherAreOneLayoutChangeAndPersistentIndexesFollow) {
    addRows(tree, "a\n  a1\n  a2\nb\n  b1\n  b2\nc\n  c1\n");
    for (const char* parent : {"a", "b", "c"})
        tree.setExpanded(findNode(tree, parent), true);
    const QPersistentModelIndex a2(model.indexOf(findNode(tree, "a2")));
    const QPersistentModelIndex b2(model.indexOf(findNode(tree, "b2"), 1));
    const QPersistentModelIndex c1(model.indexOf(findNode(tree, "c1")));
    const QPersistentModelIndex c(model.indexOf(findNode(tree, "c")));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);

    // Rows deleted from several parents together are announced as one layout change with no row
    // removals. Five nodes remain.
    tree.deleteNodes({findNode(tree, "a1"), findNode(tree, "b1"), findNode(tree, "c1")});
    EXPECT_EQ(modelText(model), "a\n  a2\nb\n  b2\nc\n");
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(tree.totalCount(), 5);
    // Kept rows keep their indexes, moved up; a deleted row's index is gone.
    EXPECT_EQ(a2.row(), 0);
    EXPECT_EQ(a2.data().toString(), "a2");
    EXPECT_EQ(b2.row(), 0);
    EXPECT_EQ(b2.column(), 1);
    EXPECT_EQ(b2.parent().data().toString(), "b");
    EXPECT_FALSE(c1.isValid());
    EXPECT_EQ(c.row(), 2);

    // A group with its children goes as a whole.
    tree.deleteNodes({findNode(tree, "a"), findNode(tree, "b2")});
    EXPECT_EQ(modelText(model), "b\nc\n");
    EXPECT_FALSE(a2.isValid());
    EXPECT_FALSE(b2.isValid());
    EXPECT_EQ(c.row(), 1);
}
