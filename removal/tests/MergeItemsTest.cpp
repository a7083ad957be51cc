// The merge of one duplicate into one kept item, on in-memory items.
#include "removal/MergeItems.h"

#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <gtest/gtest.h>

using namespace twsp;
using fakeoutlook::ItemData;

namespace {

// Fixture that gives each test a fake profile with one store holding a Contacts folder, and a
// session over it. Members are initialised in declaration order, so the profile exists before the
// folder reference into it is taken, and both exist before the session is built.
class MergeItemsTest : public testing::Test {
protected:
    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    // A reference into data the profile owns. It stays valid for the test because the fixture
    // holds the profile.
    fakeoutlook::FolderData& contacts =
        profile->addStore("Personal Folders", 1).root->addFolder("Contacts", outlook::ContactItem);
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);

    // Adds a contact to the Contacts folder and sets its message class, which defaults to
    // IPM.Contact. It returns the fake data itself, so a test can read afterwards what a save
    // wrote into it.
    ItemData& contact(const fakeoutlook::Properties& values,
                      const QString& messageClass = QStringLiteral("IPM.Contact")) {
        ItemData& item = contacts.addContact(values);
        item.messageClass = messageClass;
        return item;
    }
    // Opens the fake item through the session by entry id and store id, as the run does, rather
    // than handing the fake data straight to the merge.
    std::unique_ptr<outlook::Item> open(const ItemData& item) {
        return session->openItem(item.entryId, contacts.store->entryId);
    }
    // Merges and saves the kept item, as the removal run does.
    MergeOutcome merge(const ItemData& target, const ItemData& source) {
        const auto kept = open(target);
        const auto duplicate = open(source);
        MergeOutcome outcome = MergeItems(*kept, *duplicate);
        // The assertions read the kept fake data, so what they check is the merge as it stands
        // after this save.
        kept->save();
        return outcome;
    }
};

// Maps message classes to their merge tables. Only the exact class text picks a full table: a
// subclass, a class in lower case, a distribution list and the empty class all fall back to the
// same three names, Subject first and Categories last.
TEST(MergeTables, EachClassHasItsTableAndOnlyTheWholeClassTextCounts) {
    struct Case {
        const char* messageClass;
        size_t size;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"IPM.Note", 12, "SenderName", "Mileage"},
        {"IPM.Appointment", 9, "Subject", "Mileage"},
        {"IPM.Contact", 72, "FullName", "Mileage"},
        {"IPM.Task", 9, "Subject", "Mileage"},
        {"IPM.Activity", 8, "Subject", "Mileage"},
        {"IPM.Contact.Custom", 3, "Subject", "Categories"},
        {"ipm.contact", 3, "Subject", "Categories"},
        {"IPM.DistList", 3, "Subject", "Categories"},
        {"", 3, "Subject", "Categories"},
    };
    // ASSERT_EQ returns from the whole test, so a table of the wrong size stops the loop before
    // its ends are compared.
    for (const Case& c : cases) {
        const auto table = mergeTableFor(QString::fromLatin1(c.messageClass));
        ASSERT_EQ(table.size(), c.size) << c.messageClass;
        EXPECT_STREQ(table.front(), c.first) << c.messageClass;
        EXPECT_STREQ(table.back(), c.last) << c.messageClass;
    }
    // The contact table's blocks in their places.
    const auto contact = mergeTableFor("IPM.Contact");
    // Pins the first name of each block of the 72-name contact table. For example, the nine name
    // fields end with FileAs at index 8, and Email1Address starts the address block at 9. Subject
    // and Body sit at 36 and 37, between the telephone numbers and the postal addresses.
    const std::pair<size_t, const char*> places[] = {
        {8, "FileAs"},           {9, "Email1Address"},          {16, "IMAddress"},
        {17, "AssistantTelephoneNumber"}, {35, "TTYTDDTelephoneNumber"}, {36, "Subject"},
        {37, "Body"},            {38, "BusinessAddress"},       {45, "HomeAddress"},
        {51, "HomeAddressPostOfficeBox"}, {59, "MailingAddress"},  {65, "MailingAddressPostOfficeBox"},
        {66, "BillingInformation"}};
    for (const auto& [at, name] : places)
        EXPECT_STREQ(contact[at], name) << at;
}

// The kept item has a value for JobTitle, Title (a single blank), Email1Address and Subject. Its
// CompanyName is present but empty, so it counts as lacking one.
TEST_F(MergeItemsTest, FillsOnlyWhatTheKeptItemLacks) {
    ItemData& kept = contact({{"CompanyName", ""},
                              {"JobTitle", "Engineer"},
                              {"Title", " "},
                              {"Email1Address", "ann@example.org"},
                              {"Subject", "Ann Lee"}});
    ItemData& duplicate = contact({{"CompanyName", "Corvane"},
                                   {"JobTitle", "Manager"},
                                   {"Title", "Dr."},
                                   {"Email1Address", "lee@example.org"},
                                   {"Body", "met at the fair"},
                                   {"Subject", "Ann Lee"}});
    const MergeOutcome outcome = merge(kept, duplicate);
    EXPECT_TRUE(outcome.failure.isEmpty()) << outcome.failure.toStdString();
    // Reads the kept fake data, which the save in merge() has updated.
    const auto value = [&](const char* name) { return kept.properties.value(name).toDisplayText(); };
    // An empty value takes the duplicate's; a value held, blanks included, stays.
    EXPECT_EQ(value("CompanyName"), "Corvane");
    EXPECT_EQ(value("Body"), "met at the fair");
    EXPECT_EQ(value("JobTitle"), "Engineer");
    EXPECT_EQ(value("Title"), " ");
    EXPECT_EQ(value("Email1Address"), "ann@example.org");
    // Both empty: the empty value is written all the same.
    EXPECT_TRUE(outcome.written.contains("MiddleName"));
    EXPECT_FALSE(outcome.written.contains("JobTitle"));
    // Every name in the 72-name contact table is written except the four the kept item holds. That
    // gives 72 - 4 = 68, and the empty CompanyName is among the names written.
    EXPECT_EQ(outcome.written.size(), 72 - 4);
}

// The kept item's class picks the table here. The kept item is a custom subclass and the duplicate
// is a plain contact, so only the three fallback names are merged. The company stays empty
// although the duplicate has one.
TEST_F(MergeItemsTest, ACustomClassGetsOnlySubjectBodyAndCategories) {
    ItemData& kept = contact({}, QStringLiteral("IPM.Contact.Custom"));
    ItemData& duplicate = contact({{"CompanyName", "Corvane"},
                                   {"Subject", "Ann"},
                                   {"Body", "note"},
                                   {"Categories", "Friends"}});
    const MergeOutcome outcome = merge(kept, duplicate);
    // Written names come in table order, not in the order the duplicate's values were given.
    EXPECT_EQ(outcome.written, QStringList({"Subject", "Body", "Categories"}));
    EXPECT_EQ(kept.properties.value("Categories").toDisplayText(), "Friends");
    EXPECT_EQ(kept.properties.value("CompanyName").toDisplayText(), "");
}

// The merge walks the contact table in order. It stops at the first name the source cannot supply,
// and the names written before that stay written.
TEST_F(MergeItemsTest, ASourceLackingAPropertyEndsTheMergeThereKeepingWhatWasWritten) {
    ItemData& kept = contact({});
    // A distribution list knows the name fields below but none of the addresses.
    ItemData& list = contacts.addItem(
        "IPM.DistList", {{"FullName", "Team"}, {"Title", "T"}, {"FirstName", "F"},
                         {"MiddleName", ""}, {"LastName", "L"}, {"Suffix", ""},
                         {"CompanyName", "Corvane"}, {"JobTitle", ""}, {"FileAs", "Team"}});
    // The list supplies the nine name fields, indices 0 to 8 ending with FileAs. Email1Address at
    // index 9 fails, so exactly nine names are written and a failure is reported. Subject, at
    // index 36, is never reached and stays empty.
    const MergeOutcome outcome = merge(kept, list);
    EXPECT_FALSE(outcome.failure.isEmpty());
    EXPECT_EQ(outcome.written.size(), 9);
    EXPECT_EQ(kept.properties.value("CompanyName").toDisplayText(), "Corvane");
    EXPECT_EQ(kept.properties.value("Subject").toDisplayText(), "");
}

// Each merge fills only what is still empty after the ones before it. The first duplicate's
// company is kept, and the second adds only the job title.
TEST_F(MergeItemsTest, TwoDuplicatesInTurnTheFirstValueWins) {
    ItemData& kept = contact({});
    ItemData& first = contact({{"CompanyName", "First"}});
    ItemData& second = contact({{"CompanyName", "Second"}, {"JobTitle", "Clerk"}});
    merge(kept, first);
    merge(kept, second);
    EXPECT_EQ(kept.properties.value("CompanyName").toDisplayText(), "First");
    EXPECT_EQ(kept.properties.value("JobTitle").toDisplayText(), "Clerk");
}

} // namespace

// "Merge all values" takes every kind of value the default merge leaves behind; the
// default merge stays as it was, and brings the parameters of what it copies.
TEST_F(MergeItemsTest, MergeAllValuesKeepsEveryValueOfTheDuplicate) {
    // Two distinct date values, used only to compare the merged values for equality.
    const outlook::Value birthday(outlook::DateTime{29000.0});
    const outlook::Value anniversary(outlook::DateTime{38000.0});
    // Builds a fresh kept and duplicate pair on each call, so both blocks below start from the
    // same data. It returns pointers, so the two items can be taken apart with a structured
    // binding.
    const auto make = [&] {
        ItemData& kept = contact({{"FullName", "Ann Lee"},
                                  {"Email1Address", "ann@example.org"},
                                  {"MobileTelephoneNumber", "+1 555 0100"},
                                  {"BusinessTelephoneNumber", "+1 555 0120"},
                                  {"JobTitle", "Engineer"},
                                  {"Categories", "Friends"}});
        // The extra data is a newline-separated list of lines. The kept item starts with one line
        // of its own, which must stay first.
        kept.extraData = "UID:kept";
        ItemData& duplicate = contact({{"FullName", "Ann Lee"},
                                       {"Email1Address", "ANN@example.org"},
                                       {"Email2Address", "lee@work.example"},
                                       {"Email2DisplayName", "Lee (work)"},
                                       {"MobileTelephoneNumber", "+1 555 0199"},
                                       {"BusinessTelephoneNumber", "+1 (555) 0121"},
                                       {"HomeTelephoneNumber", "+1 555 0111"},
                                       {"Birthday", birthday},
                                       {"Anniversary", anniversary},
                                       {"NickName", "Annie"},
                                       {"Spouse", "Bob"},
                                       {"JobTitle", "Manager"},
                                       {"Categories", "Work; friends"}});
        // Lines tagged with X-TWSP-FOR name the property slot they belong to. The untagged photo
        // and X-ABUID lines are carried over as they stand.
        duplicate.extraData = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\n"
                              "item1.EMAIL;X-TWSP-FOR=Email2Address;TYPE=WORK:lee@work.example\n"
                              "TEL;X-TWSP-FOR=MobileTelephoneNumber;TYPE=CELL,pref:+1 555 0199\n"
                              "X-ABUID:5AD380FD";
        return std::pair<ItemData*, ItemData*>{&kept, &duplicate};
    };
    {
        SCOPED_TRACE("Merge all values");
        auto [kept, duplicate] = make();
        const auto item = open(*kept);
        // AllValues also keeps values the default merge drops: dates, other names, second numbers,
        // other categories and the duplicate's extra lines.
        const MergeOutcome outcome = MergeItems(*item, *open(*duplicate), MergeMode::AllValues);
        item->save();
        ASSERT_TRUE(outcome.failure.isEmpty()) << outcome.failure.toStdString();
        // An init-capture copies the pointer, because C++17 does not allow a lambda to capture a
        // structured binding.
        const auto value = [keptItem = kept](const char* name) {
            return keptItem->properties.value(name);
        };
        EXPECT_EQ(value("Birthday"), birthday);
        EXPECT_EQ(value("Anniversary"), anniversary);
        EXPECT_EQ(value("NickName").toDisplayText(), "Annie");
        EXPECT_EQ(value("Spouse").toDisplayText(), "Bob");
        // The duplicate's first address differs from the kept one only in letter case. It is
        // treated as the same address, and no EMAIL line for it appears below.
        EXPECT_EQ(value("Email1Address").toDisplayText(), "ann@example.org");
        EXPECT_EQ(value("Email2Address").toDisplayText(), "lee@work.example");
        EXPECT_EQ(value("Email2DisplayName").toDisplayText(), "Lee (work)");
        EXPECT_EQ(value("HomeTelephoneNumber").toDisplayText(), "+1 555 0111");
        // A second number of a kind: the second slot of the kind, else a kept line.
        EXPECT_EQ(value("MobileTelephoneNumber").toDisplayText(), "+1 555 0100");
        // The kept business number differs from the duplicate's, so the duplicate's goes into the
        // empty second business slot. The duplicate's mobile has no second slot, so it ends up as
        // a TEL line in the extra data instead.
        EXPECT_EQ(value("Business2TelephoneNumber").toDisplayText(), "+1 (555) 0121");
        // "Work; friends" is split. "friends" matches the kept "Friends" regardless of case and is
        // dropped, "Work" is appended, and the result is joined with ", ".
        EXPECT_EQ(value("Categories").toDisplayText(), "Friends, Work");
        const QStringList lines = kept->extraData.split('\n');
        // The kept item's own line comes first, then the lines tied to merged values, with the
        // X-TWSP-FOR tag kept only where the value went into its named slot. The untagged lines of
        // the duplicate come last.
        EXPECT_EQ(lines, QStringList({"UID:kept",
                                      "item1.EMAIL;X-TWSP-FOR=Email2Address;TYPE=WORK:"
                                      "lee@work.example",
                                      "TEL;TYPE=CELL,pref:+1 555 0199",
                                      // Another job title stays beside the kept one.
                                      "TITLE:Manager",
                                      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ", "X-ABUID:5AD380FD"}));
        EXPECT_EQ(value("JobTitle").toDisplayText(), "Engineer");
    }
    {
        SCOPED_TRACE("the default merge");
        auto [kept, duplicate] = make();
        const MergeOutcome outcome = merge(*kept, *duplicate);
        ASSERT_TRUE(outcome.failure.isEmpty()) << outcome.failure.toStdString();
        const auto value = [keptItem = kept](const char* name) {
            return keptItem->properties.value(name);
        };
        // The default mode leaves dates, nicknames, spouse, other categories and second numbers
        // behind. It still fills the empty Email2Address slot.
        EXPECT_NE(value("Birthday"), birthday);
        EXPECT_EQ(value("NickName").toDisplayText(), "");
        EXPECT_EQ(value("Categories").toDisplayText(), "Friends");
        EXPECT_EQ(value("Email2Address").toDisplayText(), "lee@work.example");
        EXPECT_EQ(value("Business2TelephoneNumber").toDisplayText(), "");
        // The copied address brings its parameters; nothing else of the kept lines.
        EXPECT_EQ(kept->extraData, "UID:kept\nitem1.EMAIL;X-TWSP-FOR=Email2Address;TYPE=WORK:"
                                   "lee@work.example");
    }
}

// A further e-mail address when all three slots are taken goes into the kept lines.
TEST_F(MergeItemsTest, MergeAllValuesKeepsAFourthAddressAsAKeptLine) {
    // All three address slots of the kept item are filled, so the duplicate's different first
    // address has no slot left.
    ItemData& kept = contact({{"Email1Address", "a@x.example"},
                              {"Email2Address", "b@x.example"},
                              {"Email3Address", "c@x.example"}});
    ItemData& duplicate = contact({{"Email1Address", "d@x.example"}});
    const auto item = open(kept);
    ASSERT_TRUE(MergeItems(*item, *open(duplicate), MergeMode::AllValues).failure.isEmpty());
    item->save();
    // The kept item had no extra data, so the whole text is the one new line. It gets an INTERNET
    // type and no X-TWSP-FOR tag.
    EXPECT_EQ(kept.extraData, "EMAIL;TYPE=INTERNET:d@x.example");
}
