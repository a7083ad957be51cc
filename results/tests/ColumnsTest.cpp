/*
 * Tests how result rows turn into cell text and how they compare: sizes in whole kilobytes,
 * day-count times in a locale's short date and long time, which columns group and item rows fill,
 * and how the shared node comparison orders each column. Times are days counted from 30 December
 * 1899 as doubles, so the tests build them from `march5` plus fractions of a day.
 */
#include "foldertree/CorTree.h"
#include "results/DateTimeText.h"
#include "results/ResultsColumns.h"

#include <gtest/gtest.h>

using namespace twsp;

namespace {

// Two locales with different date order and clock, so the same time yields "3/5/24 12:00:07 PM" in
// one and "05.03.24 18:00:00" in the other.
const QLocale usLocale(QLocale::English, QLocale::UnitedStates);
const QLocale germanLocale(QLocale::German, QLocale::Germany);

// 2024-03-05 is day 45356 after 30 December 1899.
constexpr double march5 = 45356.0;
// One millisecond as a fraction of a day, used to test rounding just around midnight.
constexpr double oneMs = 1.0 / 86'400'000.0;

// An item record whose creation time falls at noon and whose last change falls exactly at
// midnight, so the two time columns show the with-time and date-only forms.
TTreeData item() {
    TTreeData d;
    d.DefaultItemType = 2;
    d.Subject = "Smith, John";
    d.Folder = "\\\\Personal Folders\\Contacts";
    d.CreationTime = march5 + 0.5;
    d.LastModificationTime = march5;
    d.Size = 2047;
    return d;
}

} // namespace

// The remainder is cut toward zero: 2047 gives 1, -2047 gives -1, and 2147483647 / 1024 =
// 2097151.99 gives 2097151.
TEST(SizeText, WholeKilobytesRemainderDropped) {
    const struct {
        qint32 bytes;
        const char* text;
    } cases[] = {
        {0, "0 kb"},      {1023, "0 kb"},   {1024, "1 kb"},
        {2047, "1 kb"},   {2048, "2 kb"},   {-1023, "0 kb"},
        {-1024, "-1 kb"}, {-2047, "-1 kb"}, {2147483647, "2097151 kb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(FormatDateTime, ShortDateBlankLongTimeWithoutZone) {
    EXPECT_EQ(FormatDateTime(march5 + 0.5 + 1.0 / 86400.0 * 7, usLocale), "3/5/24 12:00:07 PM");
    EXPECT_EQ(FormatDateTime(march5 + 0.75, germanLocale), "05.03.24 18:00:00");
}

TEST(FormatDateTime, MidnightShowsDateOnly) {
    EXPECT_EQ(FormatDateTime(march5, usLocale), "3/5/24");
    // Half a millisecond before midnight rounds to midnight of the next day.
    EXPECT_EQ(FormatDateTime(march5 - 0.4 * oneMs, usLocale), "3/5/24");
    // One millisecond after midnight is not midnight, so the time shows even though its text reads
    // 00:00:00.
    EXPECT_EQ(FormatDateTime(march5 + oneMs, germanLocale), "05.03.24 00:00:00");
}

TEST(FormatDateTime, ZeroIsTheDayCountsStart) {
    EXPECT_EQ(dateTimeFromDays(0.0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // The British locale puts the day first, so day zero reads 30/12/1899.
    EXPECT_EQ(FormatDateTime(0.0, QLocale(QLocale::English, QLocale::UnitedKingdom)), "30/12/1899");
    // Before the start the fraction still counts forward from midnight.
    EXPECT_EQ(dateTimeFromDays(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
}

TEST(CellText, ItemRowColumns) {
    const TTreeData d = item();
    const auto text = [&](int column) {
        return resultsCellText(d, ResultsRowKind::Item, column, usLocale);
    };
    EXPECT_EQ(text(NoColumn), "Smith, John");
    EXPECT_EQ(text(SubjectColumn), "Smith, John");
    EXPECT_EQ(text(FolderColumn), "\\\\Personal Folders\\Contacts");
    EXPECT_EQ(text(CreationTimeColumn), "3/5/24 12:00:00 PM");
    EXPECT_EQ(text(LastModificationTimeColumn), "3/5/24");
    EXPECT_EQ(text(SizeColumn), "1 kb");
    // Columns outside the known range, above or below it, give empty text rather than failing.
    EXPECT_EQ(text(5), "");
    EXPECT_EQ(text(-2), "");
}

TEST(CellText, GroupRowShowsOnlyItsSubject) {
    const TTreeData d = item();
    EXPECT_EQ(resultsCellText(d, ResultsRowKind::Group, NoColumn), "Smith, John");
    EXPECT_EQ(resultsCellText(d, ResultsRowKind::Group, SubjectColumn), "Smith, John");
    for (int column = 1; column < resultsColumnCount; ++column)
        EXPECT_EQ(resultsCellText(d, ResultsRowKind::Group, column), "") << column;
}

// A "Similar" search says on the group row why its items match; item rows never show it.
TEST(CellText, MatchedOnIsAGroupRowsOwnColumn) {
    TTreeData d = item();
    d.MatchedOn = QStringLiteral("Last Name = · score 0.990");
    EXPECT_EQ(resultsCellText(d, ResultsRowKind::Group, MatchedOnColumn), d.MatchedOn);
    EXPECT_EQ(resultsCellText(d, ResultsRowKind::Item, MatchedOnColumn), "");
    EXPECT_EQ(resultsCellText(d, ResultsRowKind::Group, FolderColumn), "");
}

// The shared comparison, as the results tree's columns use it.
TEST(CompareTreeNodes, ResultsColumns) {
    foldertree::VirtualTree tree;
    auto* a = tree.addChild(nullptr);
    auto* b = tree.addChild(nullptr);
    // Reduces the comparison to -1, 0 or 1, since only its sign matters.
    const auto sign = [&](int column) {
        const int r = foldertree::CompareTreeNodes(*a, *b, column);
        return (r > 0) - (r < 0);
    };
    a->data = item();
    b->data = item();
    a->data.Subject = "apple";
    b->data.Subject = "APPLE";
    // Subjects differing only in letter case compare equal.
    EXPECT_EQ(sign(SubjectColumn), 0);
    EXPECT_EQ(sign(NoColumn), 0);
    a->data.Size = 900;
    b->data.Size = 10000;
    // Compared as text, "900" would sort after "10000".
    EXPECT_EQ(sign(SizeColumn), -1); // numeric, not textual
    a->data.Folder = "b";
    b->data.Folder = "A";
    // "b" after "A" shows case is ignored: a plain code-unit order would put "A" first.
    EXPECT_EQ(sign(FolderColumn), 1);
    b->data.CreationTime = a->data.CreationTime + 0.3 * oneMs;
    // A 0.3 ms difference rounds away and compares equal, while a whole millisecond below does
    // not.
    EXPECT_EQ(sign(CreationTimeColumn), 0);
    b->data.LastModificationTime = a->data.LastModificationTime + oneMs;
    EXPECT_EQ(sign(LastModificationTimeColumn), -1);
    EXPECT_EQ(sign(5), 0);
    // The subject and no-column cells carry an image, the same number as the item's
    // DefaultItemType; the size column carries none.
    EXPECT_EQ(foldertree::GetTreeImageIndex(*a, SubjectColumn), 2);
    EXPECT_EQ(foldertree::GetTreeImageIndex(*a, NoColumn), 2);
    EXPECT_EQ(foldertree::GetTreeImageIndex(*a, SizeColumn), -1);
}
