#include "results/DateTimeText.h"
#include "results/ResultsColumns.h"

#include <gtest/gtest.h>

using namespace twsp;

namespace {

const QLocale usLocale(QLocale::English, QLocale::UnitedStates);
const QLocale germanLocale(QLocale::German, QLocale::Germany);

// 2024-03-05 is day 45356 after 30 December 1899.
constexpr double march5 = 45356.0;
constexpr double oneMs = 1.0 / 86'400'000.0;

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
    EXPECT_EQ(FormatDateTime(march5 + oneMs, germanLocale), "05.03.24 00:00:00");
}

TEST(FormatDateTime, ZeroIsTheDayCountsStart) {
    EXPECT_EQ(dateTimeFromDays(0.0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(FormatDateTime(0.0, QLocale(QLocale::English, QLocale::UnitedKingdom)), "30/12/1899");
    // Before the start the fraction still counts forward from midnight.
    EXPECT_EQ(dateTimeFromDays(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
}

TEST(CompareDateTimes, EqualWhenTheyRoundToOneMillisecond) {
    const double t = march5 + 0.5;
    EXPECT_EQ(compareDateTimes(t, t + 0.3 * oneMs), 0);
    EXPECT_EQ(compareDateTimes(t, t + oneMs), -1);
    EXPECT_EQ(compareDateTimes(t + oneMs, t), 1);
    // Chronological also before 30 December 1899: -1.5 (29 Dec, 12:00) is after -1.25.
    EXPECT_EQ(compareDateTimes(-1.5, -1.25), 1);
    EXPECT_EQ(compareDateTimes(-1.25, 0.0), -1);
}

TEST(CompareIntegers, SignedThreeWay) {
    EXPECT_EQ(CompareIntegers(-5, 3), -1);
    EXPECT_EQ(CompareIntegers(3, 3), 0);
    EXPECT_EQ(CompareIntegers(2147483647, -2147483647 - 1), 1);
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

TEST(ImageIndex, ItemTypeInTheMainColumnOnly) {
    TTreeData d = item();
    d.DefaultItemType = 7;
    EXPECT_EQ(resultsImageIndex(d, NoColumn), 7);
    EXPECT_EQ(resultsImageIndex(d, SubjectColumn), 7);
    EXPECT_EQ(resultsImageIndex(d, SizeColumn), -1);
}

TEST(CompareTreeNodes, ByColumn) {
    const auto withSubject = [](const char* s) {
        TTreeData d;
        d.Subject = QString::fromUtf8(s);
        return d;
    };
    const struct {
        const char* a;
        const char* b;
        int sign;
    } subjects[] = {
        {"apple", "APPLE", 0},  {"Ärger", "ärger", -1}, {"Ann", "Anna", -1},
        {"Zebra", "Ärger", -1}, {"[x", "ax", 1}, // '[' lies between 'Z' and 'a'
    };
    for (const auto& c : subjects) {
        const int r = CompareTreeNodes(withSubject(c.a), withSubject(c.b), SubjectColumn);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(CompareTreeNodes(withSubject(c.a), withSubject(c.b), NoColumn), r);
    }

    TTreeData small = item(), large = item();
    small.Size = 900;
    large.Size = 10000;
    EXPECT_LT(CompareTreeNodes(small, large, SizeColumn), 0); // numeric, not textual
    small.Folder = "b";
    large.Folder = "A";
    EXPECT_GT(CompareTreeNodes(small, large, FolderColumn), 0);
    large.CreationTime = small.CreationTime + 1;
    EXPECT_LT(CompareTreeNodes(small, large, CreationTimeColumn), 0);
    EXPECT_EQ(CompareTreeNodes(small, large, LastModificationTimeColumn), 0);
    EXPECT_EQ(CompareTreeNodes(small, large, 5), 0);
}
