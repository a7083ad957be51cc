// The "Similar" search mode in the window, on an in-memory profile given to the window in
// place of the messaging library.
#include "app/MainForm.h"

#include "app/Hints.h"
#include "app/RadioGroup.h"
#include "app/tests/FakeSessionOpener.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "results/widgets/ItemsVST.h"
#include "testsupport/fakeoutlook/FakeOutlook.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace twsp {
namespace {

using fakeoutlook::FolderData;
using fakeoutlook::ItemData;
using foldertree::TreeNode;

class SimilarInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        TMainFormServices services = stores.services(shell);
        services.openSession = fakeSessionOpener(data);
        ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, services, shell));
        for (const char* name : {"Contacts", "Archive"})
            ASSERT_TRUE(form->Folders.model().setData(form->Folders.model().indexOf(folder(name)),
                                                      Qt::Checked, Qt::CheckStateRole));
    }

    static ItemData& person(FolderData& folder, const char* first, const char* last,
                            const char* email, const char* mobile) {
        return folder.addContact({{"Subject", QStringLiteral("%1 %2").arg(first, last)},
                                  {"FirstName", first},
                                  {"LastName", last},
                                  {"Email1Address", email},
                                  {"MobileTelephoneNumber", mobile}});
    }

    const TreeNode* folder(const QString& name) const {
        const TreeNode* root = form->Folders.tree().root();
        for (int s = 0; s < root->childCount(); ++s)
            for (int f = 0; f < root->child(s)->childCount(); ++f)
                if (root->child(s)->child(f)->data.Subject == name)
                    return root->child(s)->child(f);
        return nullptr;
    }

    // Each group as its items' subjects, sorted, then what its "Matched On" cell shows.
    std::vector<std::pair<QStringList, QString>> groups() const {
        std::vector<std::pair<QStringList, QString>> found;
        const foldertree::TreeModel& model = form->ItemsVST->treeModel();
        const TreeNode* root = form->Results.tree().root();
        for (int g = 0; g < root->childCount(); ++g) {
            const TreeNode* group = root->child(g);
            QStringList subjects;
            for (int i = 0; i < group->childCount(); ++i)
                subjects << group->child(i)->data.Subject;
            subjects.sort();
            found.emplace_back(subjects, model.data(model.indexOf(group).siblingAtColumn(
                                                        MatchedOnColumn))
                                             .toString());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    void search(SearchMode mode) {
        form->SearchMode->setItemIndex(int(mode));
        form->SearchButtonClick();
    }

    TestProfile profile;
    std::shared_ptr<fakeoutlook::Profile> data = std::make_shared<fakeoutlook::Profile>();
    fakeoutlook::StoreData& store = data->addStore("Personal Folders", 1);
    FolderData& contacts = store.root->addFolder("Contacts", outlook::ContactItem);
    FolderData& archive = store.root->addFolder("Archive", outlook::ContactItem);
    ItemData& bob = person(contacts, "Bob", "Smith", "", "+1 555 010 2000");
    ItemData& ann = person(contacts, "Ann", "Lee", "ann@example.com", "");
    ItemData& ann2 = person(contacts, "Ann", "Lee", "ann@example.com", "");
    ItemData& carl = person(contacts, "Carl", "Marsh", "carl@example.com", "");
    ItemData& robert = person(archive, "Robert", "Smith", "", "+1 555 010 2000");
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
};

TEST_F(SimilarInWindow, FindsTheItemsThatAreAlikeAndSaysWhyInMatchedOn) {
    EXPECT_EQ(form->SearchMode->button(2)->text(), "Similar");
    EXPECT_FALSE(form->ItemsVST->matchedOnShown()) << "hidden until a similar search";
    form->SearchMode->setItemIndex(2);
    EXPECT_EQ(form->hint(), SimilarModeHint());
    EXPECT_TRUE(form->hint().contains("Mobile Phone")) << form->hint().toStdString();

    search(SearchMode::Similar);
    const auto found = groups();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, QStringList({"Ann Lee", "Ann Lee"}));
    EXPECT_TRUE(found[0].second.contains("Email 1 Address =")) << found[0].second.toStdString();
    EXPECT_EQ(found[1].first, QStringList({"Bob Smith", "Robert Smith"}));
    EXPECT_TRUE(found[1].second.contains("Mobile Phone =")) << found[1].second.toStdString();
    EXPECT_TRUE(found[1].second.contains("score ")) << found[1].second.toStdString();
    EXPECT_EQ(form->statusText(), SearchRun::closingText(2, 2));
    EXPECT_EQ(form->Results.tickedRowCount(), 2) << "one item of each group is kept";
    EXPECT_TRUE(form->ItemsVST->matchedOnShown());
    EXPECT_FALSE(form->ItemsVST->header()->isSectionHidden(MatchedOnColumn));
    EXPECT_GT(form->ItemsVST->columnWidth(MatchedOnColumn), 0);
    EXPECT_EQ(form->ItemsVST->model()->headerData(MatchedOnColumn, Qt::Horizontal).toString(),
              "Matched On");

    // Within each folder only: Bob and Robert are in two.
    form->SameFolderCheckBox->setChecked(true);
    search(SearchMode::Similar);
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0].first, QStringList({"Ann Lee", "Ann Lee"}));

    // The other modes match on equal fields: no column to explain them.
    form->SameFolderCheckBox->setChecked(false);
    search(SearchMode::Detailed);
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0], std::make_pair(QStringList({"Ann Lee", "Ann Lee"}), QString()));
    EXPECT_FALSE(form->ItemsVST->matchedOnShown());
    EXPECT_TRUE(form->ItemsVST->header()->isSectionHidden(MatchedOnColumn));
}

// Items kept apart ("Not Duplicates") stay apart; so do items with no value to compare.
TEST_F(SimilarInWindow, ItemsKeptApartOrWithoutValuesAreInNoGroup) {
    contacts.addContact({{"Subject", "Nobody"}});
    contacts.addContact({{"Subject", "Nobody"}});
    store.keptApart.push_back({bob.entryId, robert.entryId});
    search(SearchMode::Similar);
    const auto found = groups();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, QStringList({"Ann Lee", "Ann Lee"}));
}

} // namespace
} // namespace twsp
