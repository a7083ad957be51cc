/*
 * Drives ItemsVST, the tree view over a ResultsTree, in a shown window. The tests cover header
 * captions and widths, the hidden "Matched On" column, check box clicks, header sorting, the
 * pop-up menu and its commands, keyboard moves, stepwise expansion of many groups, focus signals,
 * painted tree lines and where the menu opens. Each fixture fills its ResultsTree through
 * addMember, and the view follows it through its tree model. A QAbstractItemModelTester watches
 * that model the whole time, so any inconsistent signal or index ends the test. Expected texts
 * come from modelText: one line per row, with the cells joined by " | ".
 */
#include "results/widgets/ItemsVST.h"

#include "ResultsTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace twsp;
using namespace twsp::testing;

namespace {

struct ItemsVSTFixture : ::testing::Test {
    ResultsTree results;
    // The fixed US English locale keeps the date and size texts in the expected strings, such as
    // "12/30/99" and "9 kb", independent of the machine's settings.
    ItemsVST view{results, nullptr, QLocale(QLocale::English, QLocale::UnitedStates)};
    // Declared after view, so it is built once the view and its tree model exist; in Fatal mode
    // any failed model check aborts the test.
    QAbstractItemModelTester tester{&view.treeModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal};

    // Showing the view and waiting until it is exposed gives the header and rows real geometry,
    // which the clicks, visualRect and pixel grabs below rely on.
    ItemsVSTFixture() {
        view.resize(700, 400);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Two groups of two members, all dates zero: group "b" with sizes 10000 then 900, group "a"
    // with sizes 1 then 2. In group "b" the 900 member, added second, ends up ticked. expandAll
    // leaves both groups open.
    void fill() {
        addMember(results, "b", {"Bob", 0, 0, 10000});
        addMember(results, "b", {"Bob", 0, 0, 900});
        addMember(results, "a", {"Al", 0, 0, 1});
        addMember(results, "a", {"Al", 0, 0, 2});
        results.expandAll();
    }

    // Index of a top-level group row, or, when item is given, of that item row inside the group;
    // both are in column 0.
    QModelIndex row(int group, int item = -1) const {
        const QModelIndex g = view.model()->index(group, 0);
        return item < 0 ? g : view.model()->index(item, 0, g);
    }

    // Clicks the middle of the section for a logical column; sectionViewportPosition follows moved
    // sections, so the click lands on that column wherever it sits.
    void clickHeader(int column) {
        QHeaderView* h = view.header();
        const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2,
                        h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

TEST_F(ItemsVSTFixture, HeaderCaptionsWidthsAndOptions) {
    const QHeaderView* h = view.header();
    EXPECT_FALSE(view.isHeaderHidden());
    QStringList captions;
    QList<int> widths;
    for (int c = 0; c < h->count(); ++c) {
        captions << view.model()->headerData(c, Qt::Horizontal).toString();
        widths << h->sectionSize(c);
    }
    EXPECT_EQ(captions, QStringList({"Subject", "Folder", "Creation Time", "Last Modification Time",
                                     "Size", "Matched On"}));
    // "Matched On" shows after a search in "Similar" mode only.
    EXPECT_EQ(widths, QList<int>({184, 48, 120, 120, 48, 0}));
    EXPECT_TRUE(h->isSectionHidden(MatchedOnColumn));
    // The first show gives the column a width of 360.
    view.setMatchedOnShown(true);
    EXPECT_EQ(h->sectionSize(MatchedOnColumn), 360);
    // A width set while shown is kept once the column is hidden and is reported by
    // keptColumnWidth.
    view.setColumnWidth(MatchedOnColumn, 200);
    view.setMatchedOnShown(false);
    EXPECT_TRUE(h->isSectionHidden(MatchedOnColumn));
    EXPECT_EQ(view.keptColumnWidth(MatchedOnColumn), 200) << "kept while hidden";
    // setKeptColumnWidth replaces the stored width of the hidden column, and the next show applies
    // it (150). A shown column reports its current width, 48 for Size.
    view.setKeptColumnWidth(MatchedOnColumn, 150);
    EXPECT_EQ(view.keptColumnWidth(SizeColumn), 48);
    view.setMatchedOnShown(true);
    EXPECT_EQ(h->sectionSize(MatchedOnColumn), 150);
    EXPECT_TRUE(h->sectionsMovable());
    EXPECT_TRUE(h->sectionsClickable());
    EXPECT_FALSE(h->isSortIndicatorShown());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view.palette().color(QPalette::Active, QPalette::Highlight), QColor(96, 141, 187));
}

TEST_F(ItemsVSTFixture, ShowsTheTreeExpandedAsTheTreeIs) {
    fill();
    EXPECT_TRUE(view.isExpanded(row(0)));
    EXPECT_TRUE(view.isExpanded(row(1)));
    // Sizes show in whole kb, rounded down: 10000 / 1024 = 9.77 gives "9 kb", and 900 gives "0
    // kb". Group rows have no check mark and empty cells after the subject.
    EXPECT_EQ(modelText(*view.model()), "Al |  |  |  |  | \n"
                                        "  [ ] Al |  | 12/30/99 | 12/30/99 | 0 kb | \n"
                                        "  [x] Al |  | 12/30/99 | 12/30/99 | 0 kb | \n"
                                        "Bob |  |  |  |  | \n"
                                        "  [ ] Bob |  | 12/30/99 | 12/30/99 | 9 kb | \n"
                                        "  [x] Bob |  | 12/30/99 | 12/30/99 | 0 kb | \n");
}

TEST_F(ItemsVSTFixture, ClickingACheckBoxTicksTheItemRow) {
    fill();
    // The check indicator's rect is taken from the style for the first item of group "Al", and the
    // click goes to its centre rather than to the text.
    const QModelIndex original = row(0, 0);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = view.visualRect(original);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_TRUE(results.isTicked(ResultsTree::ref(view.treeModel().nodeFromIndex(original))));
    // The clicked row was unticked and fill left one tick per group, so the click makes 3.
    EXPECT_EQ(results.tickedRowCount(), 3);
}

TEST_F(ItemsVSTFixture, HeaderClicksSortAndFlipTheDirection) {
    fill();
    clickHeader(SizeColumn);
    // Groups descending; in the group of equal subjects 900 above 10000.
    EXPECT_EQ(row(0).data().toString(), "Bob");
    EXPECT_EQ(view.model()->index(0, SizeColumn, row(0)).data().toString(), "0 kb");
    EXPECT_EQ(view.model()->index(1, SizeColumn, row(0)).data().toString(), "9 kb");
    // A second click on the same column reverses the order: "Al" comes first, and in group Bob,
    // now row 1, "9 kb" leads. Both groups stay expanded through both sorts.
    clickHeader(SizeColumn);
    EXPECT_EQ(row(0).data().toString(), "Al");
    EXPECT_EQ(view.model()->index(0, SizeColumn, row(1)).data().toString(), "9 kb");
    EXPECT_TRUE(view.isExpanded(row(0)));
    EXPECT_TRUE(view.isExpanded(row(1)));
}

TEST_F(ItemsVSTFixture, PopupMenu) {
    // Separators are listed as "-", so the places of the separators are compared along with the
    // captions.
    QStringList captions;
    for (QAction* a : view.PopupMenu1()->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, QStringList({"Collapse All", "Expand All", "-", "Uncheck All", "-",
                                     "Not Duplicates"}));

    const auto action = [&](int i) { return view.PopupMenu1()->actions().at(i); };
    // Collapse All and Expand All on an empty tree must leave no rows and raise no model error.
    action(0)->trigger(); // empty tree: nothing happens
    action(1)->trigger();
    EXPECT_EQ(view.model()->rowCount(), 0);

    fill();
    action(0)->trigger();
    EXPECT_FALSE(view.isExpanded(row(0)));
    EXPECT_FALSE(view.isExpanded(row(1)));
    action(1)->trigger();
    EXPECT_TRUE(view.isExpanded(row(0)));
    EXPECT_TRUE(view.isExpanded(row(1)));
    // Uncheck All clears every tick, here the two left by fill.
    action(3)->trigger();
    EXPECT_EQ(results.tickedRowCount(), 0);
}

// The pop-up menu's commands change every group with one layout: the keys, the current
// row, the selection and a screen reader's rows then follow the rows shown, and a group
// expanded by a key afterwards is expanded in the tree too.
TEST_F(ItemsVSTFixture, KeysMoveOverTheRowsShownAfterCollapseAllAndExpandAll) {
    fill();
    // The accessible interface has one child per cell, header cells included, so the counts below
    // are columns times shown rows plus one.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    const int columns = view.model()->columnCount();
    // Commands are found by object name rather than by menu position.
    const auto command = [&](const char* name) {
        view.PopupMenu1()->findChild<QAction*>(QString::fromLatin1(name))->trigger();
    };
    // Each key must move the current index to expected and leave exactly that row selected.
    const auto press = [&](Qt::Key key, const QModelIndex& expected) {
        QTest::keyClick(&view, key);
        EXPECT_EQ(view.currentIndex(), expected) << key;
        EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList{expected}) << key;
    };
    view.setCurrentIndex(row(1));

    command("CollapseAll1");
    EXPECT_FALSE(view.isExpanded(row(0)));
    EXPECT_FALSE(view.isExpanded(row(1)));
    // The header plus the two collapsed group rows.
    EXPECT_EQ(accessible->childCount(), columns * 3);
    press(Qt::Key_Up, row(0));
    press(Qt::Key_Down, row(1));
    // Down on the last shown row stays there, because the items of a collapsed group cannot be
    // reached.
    press(Qt::Key_Down, row(1));

    command("ExpandAll1");
    EXPECT_TRUE(view.isExpanded(row(0)));
    EXPECT_TRUE(view.isExpanded(row(1)));
    // 1 header + 2 groups + 4 items = 7 rows of cells.
    EXPECT_EQ(accessible->childCount(), columns * 7);
    // From group Bob, Up goes to the last item of the expanded group Al.
    press(Qt::Key_Up, row(0, 1));
    press(Qt::Key_End, row(1, 1));
    press(Qt::Key_Home, row(0));

    command("CollapseAll1");
    QCoreApplication::processEvents();
    press(Qt::Key_Down, row(1));
    // Right on a collapsed group expands it through the view. The tree node of that group must
    // follow, while group 0 stays collapsed in the tree.
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_TRUE(view.isExpanded(row(1)));
    EXPECT_TRUE(results.tree().root()->child(1)->isExpanded());
    EXPECT_FALSE(results.tree().root()->child(0)->isExpanded());
    // 1 header + 2 groups + the 2 items of group Bob = 5.
    EXPECT_EQ(accessible->childCount(), columns * 5);
    press(Qt::Key_Down, row(1, 0));
    press(Qt::Key_Up, row(1));
    press(Qt::Key_Up, row(0));
}

TEST_F(ItemsVSTFixture, ExpandingAGroupInTheViewSortsItsRows) {
    addMember(results, "c", {"Carl"});
    addMember(results, "c", {"Carl b"});
    addMember(results, "c", {"Carl a"});
    // Members arrive as "Carl", "Carl b", "Carl a". After the expand from the view, row 1 is "Carl
    // a", so the group's rows have been ordered by subject.
    view.expand(row(0));
    EXPECT_TRUE(results.tree().root()->child(0)->isExpanded());
    EXPECT_EQ(row(0, 1).data().toString(), "Carl a");
    view.collapse(row(0));
    EXPECT_FALSE(results.tree().root()->child(0)->isExpanded());
}

// The search's expansion of thousands of groups, done in steps between event passes:
// the view learns of it once, at the end, and ends up like the tree even when the user
// sorted and collapsed rows between two steps.
TEST_F(ItemsVSTFixture, ExpandingEveryGroupInStepsEndsWithTheViewLikeTheTree) {
    // Each group gets two members, so it adds three rows: the group and two items.
    const int groups = 17000;
    // Adds every member in one beginUpdate/endUpdate batch; this local fill hides the fixture's
    // fill.
    const auto fill = [&](const QString& prefix) {
        results.beginUpdate();
        for (int g = 0; g < groups; ++g) {
            const QString id = prefix + QString::number(g);
            addMember(results, id, {"Name " + id + " b"});
            addMember(results, id, {"Name " + id + " a"});
        }
        results.endUpdate();
    };
    // A search before this one, its rows and their index freed in steps.
    fill("old ");
    // clearInSteps calls the callback between its steps, and events are processed there while the
    // old rows are freed.
    results.clearInSteps([] { QCoreApplication::processEvents(); });
    fill("");
    // What a screen reader reads: the header's cells, then the cells of the shown rows.
    view.treeModel().announcePending();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    const int columns = view.model()->columnCount();
    // 1 header + 17000 collapsed groups = 17001 rows of cells.
    ASSERT_EQ(accessible->childCount(), columns * (1 + groups));
    int steps = 0;
    bool midway = false;
    // The callback runs between steps. The first time group 0 is found expanded in the tree, the
    // test sorts and collapses in the middle of the run.
    results.expandAllInSteps([&] {
        ++steps;
        if (!midway && results.tree().root()->child(0)->isExpanded()) {
            midway = true;
            // The view was not told of the first step's groups one by one.
            EXPECT_FALSE(view.isExpanded(row(0)));
            // Column 4 is Size. The first and last groups are then collapsed in the view, yet the
            // end state must still show every group expanded.
            clickHeader(4);
            view.collapse(row(groups - 1));
            view.collapse(row(0));
        }
        QCoreApplication::processEvents();
        // A screen reader reading along.
        accessible->childCount();
    });
    EXPECT_TRUE(midway);
    // At least three calls of the callback show that the expansion really ran in several steps.
    EXPECT_GE(steps, 3);
    QCoreApplication::processEvents();
    const foldertree::TreeNode* root = results.tree().root();
    ASSERT_EQ(view.model()->rowCount(), groups);
    for (int g = 0; g < groups; ++g) {
        ASSERT_TRUE(root->child(g)->isExpanded()) << g;
        ASSERT_TRUE(view.isExpanded(row(g))) << g;
        // Each group's rows sorted by subject, descending since the header click.
        ASSERT_EQ(row(g, 0).data().toString(), root->child(g)->child(0)->data.Subject) << g;
        ASSERT_TRUE(row(g, 0).data().toString().endsWith(" b")) << g;
        // Item rows are flagged as never having children; group rows, checked after the loop, are
        // not.
        ASSERT_TRUE(row(g, 1).flags() & Qt::ItemNeverHasChildren);
    }
    EXPECT_FALSE(row(0).flags() & Qt::ItemNeverHasChildren);
    // 1 + 17000 × 3 = 51001 rows of cells once every group is open.
    EXPECT_EQ(accessible->childCount(), columns * (1 + groups * 3));
    // 17000 group rows plus 34000 item rows; none of the old search's rows remain.
    EXPECT_EQ(results.tree().totalCount(), groups * 3);
    // The old groups are gone from the lookup, and the new ones are found there.
    EXPECT_FALSE(results.findGroup("old 1"));
    EXPECT_TRUE(results.findGroup("1"));
}

TEST_F(ItemsVSTFixture, FocusChangesAreSignalled) {
    fill();
    QSignalSpy spy(&view, &ItemsVST::focusChanged);
    // row(1, 1) is the second item of group Bob. Making it current emits focusChanged once,
    // carrying that row's RowRef.
    view.setCurrentIndex(row(1, 1));
    ASSERT_EQ(spy.count(), 1);
    const auto focused = spy.at(0).at(0).value<RowRef>();
    EXPECT_EQ(focused, view.focusedRow());
    EXPECT_EQ(results.record(focused).Subject, "Bob");
    // Clearing the results drops the focused row and emits focusChanged again, this time with an
    // empty RowRef.
    results.clear();
    EXPECT_FALSE(view.focusedRow());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy.at(1).at(0).value<RowRef>());
}

TEST_F(ItemsVSTFixture, TreeLinesJoinTheRowsOfEveryLevel) {
    fill();
    // Pending rows are announced and events processed before the grab, so the viewport has painted
    // both expanded groups.
    view.treeModel().announcePending();
    QCoreApplication::processEvents();
    const QImage image = view.viewport()->grab().toImage();
    const int indent = view.indentation();
    // Line (dark) pixels in the columns x0..x1 and the rows y0..y1 of the viewport.
    auto linePixels = [&](int x0, int x1, int y0, int y1) {
        int count = 0;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                count += image.pixelColor(x, y).lightness() < 200;
        return count;
    };
    const QRect firstItem = view.visualRect(row(0, 0));
    const QRect lastOfFirstGroup = view.visualRect(row(0, 1));
    const QRect lastItem = view.visualRect(row(1, 1));
    // The top-level line runs down the middle of the first indentation column. With indentation 20
    // that is x = 10, sampled from 9 to 11. The item branch below is sampled at x = 32 to 39,
    // across the second column's right half.
    const int topLevelX = indent / 2;

    // The top level's line runs past the first group's items to the next group, and
    // stops at the last group.
    EXPECT_GT(linePixels(topLevelX - 1, topLevelX + 1, firstItem.top(), lastOfFirstGroup.bottom()),
              0);
    // The last group's items have no top-level line beside them, since no group follows.
    EXPECT_EQ(linePixels(topLevelX - 1, topLevelX + 1, lastItem.top(), lastItem.bottom()), 0);
    // Each item row has its branch towards its check box.
    EXPECT_GT(linePixels(indent + indent / 2 + 2, 2 * indent - 1, firstItem.center().y() - 1,
                         firstItem.center().y() + 1),
              0);
}

// A right click opens the pop-up menu on the row under the mouse; a request made by a key
// (the platform's, wherever the mouse is, or the menu key, or Shift+F10) on the focused row.
TEST_F(ItemsVSTFixture, PopupMenuOpensOnTheRowClickedOrTheFocusedRow) {
    fill();
    // RowRef of the tree node behind a view index, the form used by menuRow and by the signal.
    const auto nodeOf = [this](const QModelIndex& index) {
        return ResultsTree::ref(view.treeModel().nodeFromIndex(index));
    };
    view.setCurrentIndex(row(0, 1));
    const QPoint elsewhere = view.visualRect(row(1, 0)).center();

    // A keyboard request gives a position over row (1, 0), yet the menu takes the current row (0,
    // 1). That row is an item row, and Not Duplicates is enabled for it.
    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, elsewhere, view.viewport()->mapToGlobal(elsewhere));
    QApplication::sendEvent(view.viewport(), &byKey);
    EXPECT_EQ(view.menuRow(), nodeOf(row(0, 1)));
    EXPECT_TRUE(view.NotDuplicates1()->isEnabled());
    view.PopupMenu1()->close();

    // The same position coming from the mouse selects the row under it.
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, elsewhere, view.viewport()->mapToGlobal(elsewhere));
    QApplication::sendEvent(view.viewport(), &byMouse);
    EXPECT_EQ(view.menuRow(), nodeOf(row(1, 0)));
    view.PopupMenu1()->close();

    view.setCurrentIndex(row(1));
    // Shift+F10 opens the menu on the current row, here group Bob.
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(view.menuRow(), nodeOf(row(1)));
    EXPECT_TRUE(view.PopupMenu1()->isVisible());
    // Chosen, it names the row; not while a run does not allow it.
    QSignalSpy chosen(&view, &ItemsVST::notDuplicatesRequested);
    // Triggering the command emits notDuplicatesRequested once, with the menu's row.
    view.NotDuplicates1()->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<RowRef>(), nodeOf(row(1)));
    view.PopupMenu1()->close();

    // With the command disallowed, the menu opened by the menu key shows it disabled. Triggering a
    // disabled QAction emits nothing, so the count stays at 1.
    view.setNotDuplicatesAllowed(false);
    QTest::keyClick(&view, Qt::Key_Menu);
    EXPECT_FALSE(view.NotDuplicates1()->isEnabled());
    view.NotDuplicates1()->trigger();
    EXPECT_EQ(chosen.size(), 1);
    view.PopupMenu1()->close();
}
