/*
 * Exercises the fake profile through the session interface. Each test starts from the fixture: one
 * store holding a Contacts folder with a single contact. The tests cover reading and rejecting
 * properties by name, table queries that cut cells to 255 characters, removing and moving items
 * between folders, injected failures and their call counts, the folder picker, and the life of a
 * new item before and after its first save.
 */
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <gtest/gtest.h>

using fakeoutlook::Profile;

namespace {

// Subject is written into the item's property map after addItem, and that map is the set of names
// the fake knows. Any name left out of it, such as Nickname here, throws when read.
struct FakeProfile : ::testing::Test {
    FakeProfile() {
        auto& store = profile->addStore("Personal Folders", 1);
        contacts = &store.root->addFolder("Contacts", outlook::ContactItem);
        // FullName is 300 characters long, so a table query shows its cell being cut to 255.
        ann = &contacts->addItem("IPM.Contact", {{"FullName", QString(300, QChar(u'a'))}});
        ann->properties["Subject"] = QStringLiteral("Ann");
        storeId = store.entryId;
    }
    std::shared_ptr<Profile> profile = std::make_shared<Profile>();
    // Created during member initialisation, before the constructor body adds the store. The tests
    // still reach that store through this session because it looks objects up by entry ID in the
    // shared profile.
    std::unique_ptr<outlook::Session> session = fakeoutlook::createSession(profile);
    fakeoutlook::FolderData* contacts = nullptr;
    fakeoutlook::ItemData* ann = nullptr;
    QString storeId;
};

} // namespace

// Nickname was never given to this item, so both reading and writing it throw. Opening a known
// item with a store ID that does not match also throws.
TEST_F(FakeProfile, ReadsKnownPropertiesAndRejectsUnknownOnes) {
    auto item = session->openItem(ann->entryId, storeId);
    EXPECT_EQ(item->subject(), "Ann");
    EXPECT_EQ(item->property("FullName").text().size(), 300);
    EXPECT_THROW(item->property("Nickname"), outlook::Error);
    EXPECT_THROW(item->setProperty("Nickname", "x"), outlook::Error);
    EXPECT_THROW(session->openItem(ann->entryId, "S-other"), outlook::Error);
}

// The folder holds only Ann, so the query yields exactly one row. Its 300-character FullName comes
// back as 255 characters. Naming a column no item knows makes the query itself throw.
TEST_F(FakeProfile, TableCellsHoldAtMost255Characters) {
    auto folder = session->openFolder(contacts->entryId, storeId);
    auto rows = folder->items()->executeQuery("SELECT FullName, EntryID from Folder");
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->value(0).text().size(), 255);
    EXPECT_EQ(rows->value(1).text(), ann->entryId);
    EXPECT_FALSE(rows->next());
    EXPECT_THROW(folder->items()->executeQuery("SELECT Nope from Folder"), outlook::Error);
}

// Removing to Deleted Items takes the item out of Contacts. Moving it back puts it in Contacts
// again. A permanent remove then deletes it, and removing that same object a second time throws.
TEST_F(FakeProfile, RemoveAndMoveChangeTheFolders) {
    auto item = session->openItem(ann->entryId, storeId);
    item->remove(outlook::RemoveToDeletedItems);
    auto deleted = session->openStore(storeId)->deletedItemsFolder();
    EXPECT_EQ(deleted->items()->count(), 1);
    EXPECT_TRUE(contacts->items.empty());
    auto target = session->openFolder(contacts->entryId, storeId);
    auto moved = deleted->items()->item(1)->move(*target);
    EXPECT_EQ(contacts->items.size(), 1u);
    moved->remove(outlook::RemovePermanently);
    EXPECT_TRUE(contacts->items.empty());
    EXPECT_THROW(moved->remove(outlook::RemovePermanently), outlook::Error);
}

// With a count of 2, the first two opens of this store throw and the third succeeds. The call
// count of 3 includes the failed calls.
TEST_F(FakeProfile, InjectedFailuresHitTheNamedObjectTheGivenNumberOfTimes) {
    profile->fail("Session::openStore", storeId, 2);
    EXPECT_THROW(session->openStore(storeId), outlook::Error);
    EXPECT_THROW(session->openStore(storeId), outlook::Error);
    EXPECT_NO_THROW(session->openStore(storeId));
    EXPECT_EQ(profile->calls("Session::openStore"), 3);

    // No object ID and no count means every getNext throws until clearFailures. After that,
    // getNext returns nullptr because Contacts is the root's only subfolder.
    profile->fail("Folders::getNext");
    auto folders = session->openStore(storeId)->rootFolder()->folders();
    EXPECT_EQ(folders->getFirst()->name(), "Contacts");
    EXPECT_THROW(folders->getNext(), outlook::Error);
    profile->clearFailures();
    EXPECT_EQ(folders->getNext(), nullptr);
}

// pickedFolder starts empty, which reads as cancelled. An entry ID that matches no folder also
// yields nullptr.
TEST_F(FakeProfile, PickFolderAnswersTheFolderNamedInTheProfileOrNothing) {
    EXPECT_EQ(session->pickFolder(), nullptr);
    profile->pickedFolder = contacts->entryId;
    auto picked = session->pickFolder();
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->name(), "Contacts");
    EXPECT_EQ(picked->storeId(), storeId);
    profile->pickedFolder = "F-gone";
    EXPECT_EQ(session->pickFolder(), nullptr);
}

// add() returns an item with no entry ID yet. Its message class and contact properties come from
// the folder's default type. The count stays at 1, only Ann, because the item is not in the folder
// until saved. Removing or moving it before that throws.
TEST_F(FakeProfile, ANewItemJoinsItsFolderWhenFirstSaved) {
    auto folder = session->openFolder(contacts->entryId, storeId);
    auto item = folder->items()->add();
    EXPECT_EQ(item->entryId(), "");
    EXPECT_EQ(item->messageClass(), "IPM.Contact");
    EXPECT_EQ(item->property("Email1Address").text(), "");
    EXPECT_EQ(folder->items()->count(), 1);
    EXPECT_THROW(item->remove(outlook::RemovePermanently), outlook::Error);
    EXPECT_THROW(item->move(*folder), outlook::Error);

    item->setProperty("firstname", "Bob"); // names match without regard to case
    item->save();
    // The save gives the item an entry ID and puts it in the folder, so the count becomes 2 and
    // the item can be opened.
    EXPECT_FALSE(item->entryId().isEmpty());
    EXPECT_EQ(folder->items()->count(), 2);
    EXPECT_EQ(session->openItem(item->entryId(), storeId)->property("FirstName").text(), "Bob");
}
