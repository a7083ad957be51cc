// The field list's check list widget over its model.
#include "search/widgets/ContactsCheckList.h"

#include "search/FieldListModel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace twsp;

TEST(ContactsCheckListTest, ShowsTheFieldsInThreeColumnsAndFollowsTheModelBothWays) {
    FieldListModel model;
    ContactsCheckList list;
    list.setModel(&model);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // Activating the layout fixes each box's size before the click points below are worked out
    // from box heights.
    list.layout()->activate();

    auto* grid = qobject_cast<QGridLayout*>(list.layout());
    ASSERT_NE(grid, nullptr);
    auto cellOf = [&](int row) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(list.checkBox(row)), &r, &c, &rs, &cs);
        return std::pair{r, c};
    };
    // The cells show 14 rows per column, filled top to bottom. Row 14 starts column 1, and row 39
    // = 2 × 14 + 11 lands in row 11 of column 2.
    EXPECT_EQ(cellOf(0), std::pair(0, 0));
    EXPECT_EQ(cellOf(13), std::pair(13, 0));
    EXPECT_EQ(cellOf(14), std::pair(0, 1));
    EXPECT_EQ(cellOf(39), std::pair(11, 2));

    EXPECT_EQ(list.checkBox(0)->text(), "Email 1 Address *");
    EXPECT_TRUE(list.checkBox(2)->isChecked());
    EXPECT_FALSE(list.checkBox(3)->isChecked());

    // Clicks land 6 pixels in from the left, at half height, so they hit the check indicator
    // rather than the label text.
    const auto indicator = [](QCheckBox* box) { return QPoint(6, box->height() / 2); };
    QTest::mouseClick(list.checkBox(6), Qt::LeftButton, {}, indicator(list.checkBox(6)));
    EXPECT_TRUE(model.isTicked(6));
    QTest::mouseClick(list.checkBox(0), Qt::LeftButton, {}, indicator(list.checkBox(0)));
    EXPECT_FALSE(model.isTicked(0));

    // Changes made on the model reach the boxes without any call on the list. After
    // checkDefaultFields only rows 0 to 2 are ticked.
    model.checkDefaultFields();
    for (int row = 0; row < ContactFieldCount; ++row)
        EXPECT_EQ(list.checkBox(row)->isChecked(), row < 3) << row;
    model.uncheckAll();
    EXPECT_FALSE(list.checkBox(1)->isChecked());
}
