// Comparison keys, the fast column list, the field list model and the key collator.
#include "results/DateTimeText.h"
#include "search/ComparisonKeys.h"
#include "search/FieldListModel.h"
#include "search/KeyCollator.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace twsp;
using outlook::Value;

namespace {

// Entries are one-based, as in the field list, where row r is entry r + 1, so each entry sets bit
// entry - 1. For example, {1, 2, 3} sets bits 0 to 2, which the field list model test shows are
// the default ticks.
FieldTicks ticksOf(std::initializer_list<int> entries) {
    FieldTicks ticks;
    for (int entry : entries)
        ticks.set(size_t(entry - 1));
    return ticks;
}

// Both strings are UTF-16 literals so that non-ASCII characters such as "Ä", the no-break space
// and the en dash reach NormalizeKey unchanged.
struct NormalizeCase {
    const char16_t* input;
    const char16_t* expected;
};

class NormalizeKeyTest : public testing::TestWithParam<NormalizeCase> {};

// The cases fix the removed set: blank, tab, CR, LF and the ASCII punctuation from '!' to '/'. For
// example, "+49 (030) 123-456 78" loses '+', the blanks, the parentheses and '-', which leaves
// "4903012345678".
TEST_P(NormalizeKeyTest, RemovesBlanksBreaksAndPunctuationOnly) {
    EXPECT_EQ(NormalizeKey(QString::fromUtf16(GetParam().input)),
              QString::fromUtf16(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NormalizeKeyTest,
    testing::Values(NormalizeCase{u"+49 (030) 123-456 78", u"4903012345678"},
                    NormalizeCase{u"J. Doe-Smith", u"JDoeSmith"},
                    NormalizeCase{u"Smith, John", u"SmithJohn"},
                    NormalizeCase{u"Ann\tLee\r\nSmith", u"AnnLeeSmith"},
                    NormalizeCase{u"!\"#$%&'()*+,-./", u""},
                    // Everything outside the removed set stays, letter case included.
                    NormalizeCase{u"a:b;c<=>?@[\\]^_`{|}~0", u"a:b;c<=>?@[\\]^_`{|}~0"},
                    NormalizeCase{u"Ärger\u00A0\u2013é€", u"Ärger\u00A0\u2013é€"},
                    NormalizeCase{u"", u""}));

// Members initialise in declaration order: the profile, then a session over it, then one contacts
// folder in a store named "Store". Each test gets fresh ones.
class DetailedKeyTest : public testing::Test {
protected:
    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    fakeoutlook::FolderData& folder =
        profile->addStore("Store", 1).root->addFolder("Contacts", outlook::ContactItem);

    // The item is opened through the session by its entry ID, so the key is built from what the
    // session returns rather than from the fake data directly.
    QString keyOf(fakeoutlook::ItemData& data, const FieldTicks& ticks) {
        return BuildDetailedKey(*session->openItem(data.entryId, {}), ticks);
    }
};

// With the default ticks the order is Email1Address, FirstName, LastName, as in model rows 0 to 2,
// with no separator. So "AnnS" + "mith" gives the same text as "Ann" + "Smith".
TEST_F(DetailedKeyTest, JoinsTickedFieldsInListOrderSoFieldBoundariesDoNotCount) {
    auto& a = folder.addContact(
        {{"FirstName", "Ann"}, {"LastName", "Smith"}, {"Email1Address", "ann@x.org"}});
    auto& b = folder.addContact(
        {{"FirstName", "AnnS"}, {"LastName", "mith"}, {"Email1Address", "ann@x.org"}});
    EXPECT_EQ(keyOf(a, defaultFieldTicks()), "ann@x.orgAnnSmith");
    EXPECT_EQ(keyOf(a, defaultFieldTicks()), keyOf(b, defaultFieldTicks()));
}

// Subject and Body are not among the default fields, so a contact lacking all three default fields
// keys to the empty string, just as with nothing ticked.
TEST_F(DetailedKeyTest, ContactWithNothingTickedOrEverythingEmptyHasTheEmptyKey) {
    auto& a = folder.addContact({{"Subject", "Ann"}, {"Body", "text"}});
    EXPECT_EQ(keyOf(a, FieldTicks()), "");
    EXPECT_EQ(keyOf(a, defaultFieldTicks()), "");
}

// A subclass, lowercase "ipm.contact" and a note all take the subject-then-body path. FirstName is
// ignored even when it is ticked.
TEST_F(DetailedKeyTest, OtherMessageClassesGiveSubjectThenBodyWhateverIsTicked) {
    for (const char* messageClass : {"IPM.Contact.Custom", "ipm.contact", "IPM.Note"}) {
        auto& item = folder.addItem(
            messageClass, {{"Subject", "Hello"}, {"Body", "World"}, {"FirstName", "Ann"}});
        EXPECT_EQ(keyOf(item, FieldTicks()), "HelloWorld") << messageClass;
        EXPECT_EQ(keyOf(item, defaultFieldTicks()), "HelloWorld") << messageClass;
    }
}

TEST_F(DetailedKeyTest, ValueKindsBecomeText) {
    // A day is 1.0 in this date value, so one second is 1/86400 and 45000.5 is noon.
    const double created = 45000.5 + 1.0 / 86400.0; // 12:00:01
    auto& item = folder.addContact();
    item.properties.insert("UnRead", true);
    item.properties.insert("NoAging", false);
    item.properties.insert("Importance", qint64(1));
    item.properties.insert("Sensitivity", qint64(-3));
    item.properties.insert("CreationTime", outlook::DateTime{created});
    item.properties.insert("LastModificationTime", outlook::DateTime{45000.0});
    item.attachments = {{"a.txt", {}}, {"b.pdf", {}}};

    struct Case {
        int entry;
        QString expected;
    };
    // Booleans become "-1" for true and "0" for false. Integers keep their sign. Dates go through
    // FormatDateTime. Attachment names are joined with no separator.
    const Case cases[] = {
        {40, "-1"},                    // UnRead: yes
        {29, "0"},                     // No Aging: no
        {24, "1"},                     // Importance
        {35, "-3"},                    // Sensitivity, negative
        {18, FormatDateTime(created)}, // short date, blank, long time
        {26, FormatDateTime(45000.0)}, // midnight: the date alone
        {5, "a.txtb.pdf"},             // attachment names, joined
    };
    // Only one entry is ticked per case, so the whole key is that one field's text.
    for (const Case& c : cases)
        EXPECT_EQ(keyOf(item, ticksOf({c.entry})), c.expected) << "entry " << c.entry;

    // These checks pin the two date forms: the midnight value shows no time, and the other ends
    // with its seconds digit.
    EXPECT_FALSE(FormatDateTime(45000.0).contains(u':'));
    EXPECT_TRUE(FormatDateTime(created).endsWith(u'1'));
    // Normalising removes the dots from "a.txtb.pdf".
    EXPECT_EQ(NormalizeKey(keyOf(item, ticksOf({5}))), "atxtbpdf");
}

// Entry 2 is First Name and entry 5 the attachment names. With no attachments, entry 5 adds
// nothing.
TEST_F(DetailedKeyTest, NoAttachmentsAddNothing) {
    auto& item = folder.addContact({{"FirstName", "Ann"}});
    EXPECT_EQ(keyOf(item, ticksOf({2, 5})), "Ann");
}

TEST_F(DetailedKeyTest, AKeyThatCannotBeReadInFullFails) {
    // The fields before and after the failing one are read; a key of part of them would
    // make items that differ only after it look alike.
    auto& item = folder.addContact({{"Email1Address", "a@b.c"}, {"LastName", "Lee"}});
    // With the property removed, reading First Name through the session throws.
    item.properties.remove("FirstName");
    EXPECT_THROW(keyOf(item, defaultFieldTicks()), outlook::Error);
    // Entries 1 and 3 skip First Name (entry 2), so the rest of the key reads normally.
    EXPECT_EQ(keyOf(item, ticksOf({1, 3})), "a@b.cLee") << "the failing field is not ticked";
    // A value of a kind the field cannot take fails the same way.
    auto& odd = folder.addContact({{"Email1Address", "a@b.c"}, {"Importance", "high"}});
    // Entry 24 is Importance, which holds an integer elsewhere. The text "high" throws, even
    // though entries 1 and 37 would read.
    EXPECT_THROW(keyOf(odd, ticksOf({1, 24, 37})), outlook::Error);
}

// Names come out sorted. With fixed columns, CreationTime, EntryID, LastModificationTime, Size and
// Subject are merged in. The fields list receives only the ticked names, and it is emptied when a
// later build has nothing ticked.
TEST(FastColumnListTest, ListsOfTheDefaultFields) {
    KeyCollator collator("en_US");
    TableFieldList fields(collator);
    EXPECT_EQ(BuildFastColumnList({.withFixedColumns = true}, defaultFieldTicks(), fields),
              "CreationTime,Email1Address,EntryID,FirstName,LastModificationTime,LastName,Size,"
              "Subject");
    EXPECT_EQ(BuildFastColumnList({.withFixedColumns = false}, defaultFieldTicks(), fields),
              "Email1Address,FirstName,LastName");
    EXPECT_EQ(fields.names(), QStringList({"Email1Address", "FirstName", "LastName"}));
    EXPECT_EQ(BuildFastColumnList({.withFixedColumns = false}, FieldTicks(), fields), "");
    EXPECT_TRUE(fields.isEmpty());
}

// Entries 18, 36 and 37 name fixed columns and appear once. The captions lose their blanks, so
// "TTY TDD Telephone Number" becomes TTYTDDTelephoneNumber.
TEST(FastColumnListTest, FieldsNamedLikeFixedColumnsAreListedOnce) {
    KeyCollator collator("C");
    TableFieldList fields(collator);
    // Creation Time, Size, Subject, Business 2 Telephone Number, TTY TDD Telephone Number
    const QString list =
        BuildFastColumnList({.withFixedColumns = true}, ticksOf({18, 36, 37, 8, 39}), fields);
    EXPECT_EQ(list, "Business2TelephoneNumber,CreationTime,EntryID,LastModificationTime,Size,"
                    "Subject,TTYTDDTelephoneNumber");
}

// A name equal to one already held, ignoring case, is dropped and the first spelling stays
// ("Subject", "body"). The result is ordered ignoring case: "A" < "a1" < "body" < "Subject".
TEST(FastColumnListTest, AddingANameTwiceIgnoringCaseKeepsOne) {
    KeyCollator collator("C");
    TableFieldList fields(collator);
    for (const char* name : {"Subject", "body", "SUBJECT", "Body", "a1", "A"})
        fields.add(name);
    EXPECT_EQ(fields.names(), QStringList({"A", "a1", "body", "Subject"}));
}

// The tester in fatal mode checks the model's consistency on every change the test makes.
TEST(FieldListModelTest, StartsWithTheDefaultFieldsAndButtonsSetTicks) {
    FieldListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 40);
    EXPECT_EQ(model.ticks(), ticksOf({1, 2, 3}));
    EXPECT_EQ(model.index(0).data().toString(), "Email 1 Address *");
    EXPECT_EQ(model.index(39).data().toString(), "UnRead");
    // Exactly the first three captions end in " *". Dropping the blanks and the '*' from any
    // caption gives its property name, e.g. "Email 1 Address *" becomes Email1Address.
    for (int row = 0; row < 40; ++row) {
        EXPECT_EQ(QString::fromLatin1(contactFields()[size_t(row)].caption).endsWith(" *"),
                  row < 3);
        QString column = QString::fromLatin1(contactFields()[size_t(row)].caption);
        column.remove(u' ');
        column.remove(u'*');
        EXPECT_EQ(column, QString::fromLatin1(contactFields()[size_t(row)].property));
    }

    // Both setData on row 6 and setTicked on row 19 tick a row. Row r is entry r + 1, hence
    // entries {7, 20}.
    model.uncheckAll();
    EXPECT_TRUE(model.setData(model.index(6), Qt::Checked, Qt::CheckStateRole));
    model.setTicked(19, true);
    EXPECT_EQ(model.ticks(), ticksOf({7, 20}));
    EXPECT_EQ(model.index(6).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // checkDefaultFields replaces the ticks rather than adding to them: entries 7 and 20 are gone
    // afterwards.
    model.checkDefaultFields();
    EXPECT_EQ(model.ticks(), ticksOf({1, 2, 3}));
    model.uncheckAll();
    EXPECT_EQ(model.ticks(), FieldTicks());
}

struct CollationCase {
    const char* locale;
    const char16_t* a;
    const char16_t* b;
    bool equal;
};

class KeyCollatorTest : public testing::TestWithParam<CollationCase> {};

// Sort keys must agree with compare, so equal keys can stand in for pairwise comparison. The cases
// ignore letter case in every locale but keep accents apart ("Ärger" vs "arger").
TEST_P(KeyCollatorTest, SortKeysAreEqualExactlyWhenTheTextsCompareEqual) {
    const CollationCase& c = GetParam();
    KeyCollator collator(QString::fromLatin1(c.locale));
    const QString a = QString::fromUtf16(c.a);
    const QString b = QString::fromUtf16(c.b);
    EXPECT_EQ(collator.compare(a, b) == 0, c.equal);
    EXPECT_EQ(collator.sortKey(a) == collator.sortKey(b), c.equal);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyCollatorTest,
                         testing::Values(CollationCase{"C", u"JohnSmith", u"JOHNSMITH", true},
                                         CollationCase{"POSIX", u"JohnSmith", u"johnsmith", true},
                                         CollationCase{"en_US", u"JohnSmith", u"JOHNSMITH", true},
                                         CollationCase{"de_DE.UTF-8", u"ÄRGER", u"ärger", true},
                                         CollationCase{"C", u"Ärger", u"arger", false},
                                         CollationCase{"en_US", u"JohnSmith", u"JohnSmyth", false},
                                         CollationCase{"C", u"a", u"", false}));

// Keys of 600 characters still ignore case, and one extra character still makes them differ.
TEST(KeyCollatorNames, LongKeysCompareLikeShortOnes) {
    KeyCollator collator("C");
    EXPECT_EQ(collator.sortKey(QString(600, u'A')), collator.sortKey(QString(600, u'a')));
    EXPECT_NE(collator.sortKey(QString(600, u'A')), collator.sortKey(QString(601, u'a')));
}

// C, C.UTF-8 and POSIX map to the empty root locale. The codeset and "@" modifier are stripped
// from the others.
TEST(KeyCollatorNames, PosixLocalesMapToTheRootLocale) {
    EXPECT_EQ(KeyCollator::icuLocaleFor("C"), "");
    EXPECT_EQ(KeyCollator::icuLocaleFor("C.UTF-8"), "");
    EXPECT_EQ(KeyCollator::icuLocaleFor("POSIX"), "");
    EXPECT_EQ(KeyCollator::icuLocaleFor("de_DE.UTF-8@euro"), "de_DE");
}

} // namespace
