// The empty-field count by message class.
#include "search/EmptyFieldCount.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <gtest/gtest.h>

using namespace twsp;

namespace {

class EmptyFieldsTest : public testing::Test {
protected:
    std::shared_ptr<fakeoutlook::Profile> profile = std::make_shared<fakeoutlook::Profile>();
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    fakeoutlook::FolderData& folder =
        profile->addStore("Store", 1).root->addFolder("Contacts", outlook::ContactItem);

    // A contact with every field of its table filled.
    fakeoutlook::ItemData& fullContact() {
        auto& item = folder.addContact();
        // Index 5 of the table holds its one empty entry, the attachments slot. That entry has no
        // property to fill, so it is skipped.
        for (const QString& entry : emptyFieldTableFor("IPM.Contact")) {
            if (!entry.isEmpty())
                item.properties.insert(entry, QStringLiteral("x"));
        }
        return item;
    }
    qint32 count(fakeoutlook::ItemData& item) {
        return CountEmptyFields(*session->openItem(item.entryId, {}));
    }
};

TEST_F(EmptyFieldsTest, ContactTableHas72FieldsAndTheAttachmentsEntry) {
    const EmptyFieldTable& table = emptyFieldTableFor("IPM.Contact");
    // There are 73 entries in all, exactly one of them empty, and all 73 are distinct, so no field
    // is counted twice.
    EXPECT_EQ(table.size(), 73u);
    EXPECT_EQ(std::count(table.begin(), table.end(), QString()), 1);
    EXPECT_EQ(table.at(5), QString());
    EXPECT_EQ(table.back(), "MailingAddressPostOfficeBox");
    QStringList unique(table.begin(), table.end());
    unique.removeDuplicates();
    EXPECT_EQ(unique.size(), 73);
}

TEST_F(EmptyFieldsTest, Contacts) {
    auto& full = fullContact();
    EXPECT_EQ(count(full), 0);

    // With every named field filled, each attachment counts as one empty field, so two attachments
    // give 2.
    full.attachments = {{"a.txt", {}}, {"b.pdf", {}}};
    EXPECT_EQ(count(full), 2);

    auto& three =
        folder.addContact({{"Email1Address", "a@b.c"}, {"FirstName", "Ann"}, {"LastName", "Lee"}});
    // Three of the 72 named fields are filled, which leaves 69 empty. Three attachments then raise
    // the count to 72.
    EXPECT_EQ(count(three), 69);
    three.attachments = {{"a", {}}, {"b", {}}, {"c", {}}};
    EXPECT_EQ(count(three), 72);
}

TEST_F(EmptyFieldsTest, MailItemCountsItsEmptyRecipients) {
    fakeoutlook::Properties values;
    for (const QString& entry : emptyFieldTableFor("IPM.Note")) {
        if (!entry.isEmpty())
            values.insert(entry, "x");
    }
    // Every mail field is filled except the two recipient lines, which read as empty strings, so
    // the count is 2.
    values.insert("Bcc", "");
    values.insert("Cc", "");
    auto& mail = folder.addItem("IPM.Note", values);
    EXPECT_EQ(count(mail), 2);
}

TEST_F(EmptyFieldsTest, OtherClassesUseSubjectBodyAndCategories) {
    // A contact subclass, a lower-case contact class and a sticky note all fall back to the
    // three-field set. This shows the class match is exact and case-sensitive.
    for (const char* messageClass : {"IPM.Contact.Custom", "ipm.contact", "IPM.StickyNote"}) {
        auto& item = folder.addItem(messageClass);
        EXPECT_EQ(count(item), 3) << messageClass;
        item.properties.insert("Body", "text");
        EXPECT_EQ(count(item), 2) << messageClass;
    }
}

TEST_F(EmptyFieldsTest, AFailingReadStopsTheCountWhereItIs) {
    // A read that throws ends the count with what it has so far. Removing FirstName, the third
    // entry, leaves the two empty entries before it counted.
    auto& item = folder.addContact();    // all empty
    item.properties.remove("FirstName"); // the third entry
    EXPECT_EQ(count(item), 2);
    auto& early = folder.addContact();
    early.properties.remove("Email1Address");
    // Email1Address is the first entry, so the count stops before anything is counted.
    EXPECT_EQ(count(early), 0);
}

} // namespace
