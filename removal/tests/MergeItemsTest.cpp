// The merge of one duplicate into one kept item, on in-memory items.
#include "removal/MergeItems.h"

#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <gtest/gtest.h>

using namespace twsp;
using fakeoutlook::ItemData;

namespace {

class MergeItemsTest : public testing::Test {
protected:
    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    fakeoutlook::FolderData& contacts =
        profile->addStore("Personal Folders", 1).root->addFolder("Contacts", outlook::ContactItem);
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);

    ItemData& contact(const fakeoutlook::Properties& values,
                      const QString& messageClass = QStringLiteral("IPM.Contact")) {
        ItemData& item = contacts.addContact(values);
        item.messageClass = messageClass;
        return item;
    }
    std::unique_ptr<outlook::Item> open(const ItemData& item) {
        return session->openItem(item.entryId, contacts.store->entryId);
    }
    // Merges and saves the kept item, as the removal run does.
    MergeOutcome merge(const ItemData& target, const ItemData& source) {
        const auto kept = open(target);
        const auto duplicate = open(source);
        MergeOutcome outcome = MergeItems(*kept, *duplicate);
        kept->save();
        return outcome;
    }
};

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
    for (const Case& c : cases) {
        const auto table = mergeTableFor(QString::fromLatin1(c.messageClass));
        ASSERT_EQ(table.size(), c.size) << c.messageClass;
        EXPECT_STREQ(table.front(), c.first) << c.messageClass;
        EXPECT_STREQ(table.back(), c.last) << c.messageClass;
    }
    // The contact table's blocks in their places.
    const auto contact = mergeTableFor("IPM.Contact");
    const std::pair<size_t, const char*> places[] = {
        {8, "FileAs"},           {9, "Email1Address"},          {16, "IMAddress"},
        {17, "AssistantTelephoneNumber"}, {35, "TTYTDDTelephoneNumber"}, {36, "Subject"},
        {37, "Body"},            {38, "BusinessAddress"},       {45, "HomeAddress"},
        {51, "HomeAddressPostOfficeBox"}, {59, "MailingAddress"},  {65, "MailingAddressPostOfficeBox"},
        {66, "BillingInformation"}};
    for (const auto& [at, name] : places)
        EXPECT_STREQ(contact[at], name) << at;
}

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
    EXPECT_EQ(outcome.written.size(), 72 - 4);
}

TEST_F(MergeItemsTest, ACustomClassGetsOnlySubjectBodyAndCategories) {
    ItemData& kept = contact({}, QStringLiteral("IPM.Contact.Custom"));
    ItemData& duplicate = contact({{"CompanyName", "Corvane"},
                                   {"Subject", "Ann"},
                                   {"Body", "note"},
                                   {"Categories", "Friends"}});
    const MergeOutcome outcome = merge(kept, duplicate);
    EXPECT_EQ(outcome.written, QStringList({"Subject", "Body", "Categories"}));
    EXPECT_EQ(kept.properties.value("Categories").toDisplayText(), "Friends");
    EXPECT_EQ(kept.properties.value("CompanyName").toDisplayText(), "");
}

TEST_F(MergeItemsTest, ASourceLackingAPropertyEndsTheMergeThereKeepingWhatWasWritten) {
    ItemData& kept = contact({});
    // A distribution list knows the name fields below but none of the addresses.
    ItemData& list = contacts.addItem(
        "IPM.DistList", {{"FullName", "Team"}, {"Title", "T"}, {"FirstName", "F"},
                         {"MiddleName", ""}, {"LastName", "L"}, {"Suffix", ""},
                         {"CompanyName", "Corvane"}, {"JobTitle", ""}, {"FileAs", "Team"}});
    const MergeOutcome outcome = merge(kept, list);
    EXPECT_FALSE(outcome.failure.isEmpty());
    EXPECT_EQ(outcome.written.size(), 9);
    EXPECT_EQ(kept.properties.value("CompanyName").toDisplayText(), "Corvane");
    EXPECT_EQ(kept.properties.value("Subject").toDisplayText(), "");
}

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
