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
#include <QTimer>
#include <QToolButton>
#include <ctime>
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

// The window's event passes during a search, in this thread's cpu time (so that other work
// on the machine does not count): the longest stretch between two passes and between two
// paints of the window (each pass asks for one). `onPass` runs at every pass.
class PassWatch final : public QObject {
public:
    PassWatch(QWidget* window, std::function<void()> onPass)
        : window_(window), onPass_(std::move(onPass)) {
        qApp->installEventFilter(this);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            note(lastPass_, passGap_);
            ++passes;
            window_->update();
            if (onPass_)
                onPass_();
        });
        lastPass_ = lastPaint_ = now();
        timer_.start(0);
    }
    ~PassWatch() override { qApp->removeEventFilter(this); }
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    void stop() {
        timer_.stop();
        note(lastPass_, passGap_);
        note(lastPaint_, paintGap_);
    }
    double passGapMs() const { return passGap_; }
    double paintGapMs() const { return paintGap_; }
    int passes = 0, paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == window_) {
            ++paints;
            note(lastPaint_, paintGap_);
        }
        return false;
    }

private:
    static void note(double& last, double& longest) {
        const double t = now();
        longest = std::max(longest, t - last);
        last = t;
    }
    QWidget* window_;
    std::function<void()> onPass_;
    QTimer timer_;
    double lastPass_ = 0, lastPaint_ = 0, passGap_ = 0, paintGap_ = 0;
};

// In every mode the window handles its events and repaints at least every 100 ms of the
// search's work, and Cancel stops the search before its next item: in "Similar" mode also
// once every item is read, while the items are grouped (no group is shown then).
TEST_F(SimilarInWindow, EveryModeRepaintsWhileItSearchesAndStopsAtCancel) {
    const char* firsts[] = {"Ann", "Bob", "Carl", "Dora", "Emil", "Fay", "Gus", "Hana"};
    const char* lasts[] = {"Lee", "Marsh", "Smith", "Ortega", "Novak", "Quinn", "Reyes",
                           "Stone", "Tran", "Underwood", "Vogel", "Weiss"};
    for (int i = 0; i < 3000; ++i) {
        const QString first = firsts[i % 8], last = lasts[(i / 8) % 12];
        const QString email = QStringLiteral("%1.%2.%3@example.com").arg(first, last).arg(i);
        const QString mobile = QStringLiteral("+1 555 %1").arg(1000000 + i);
        person(contacts, qPrintable(first), qPrintable(last), qPrintable(email),
               qPrintable(mobile));
        if (i % 4 == 0)
            person(archive, qPrintable(first), qPrintable(last), qPrintable(email),
                   qPrintable(QStringLiteral("(555) %1").arg(1000000 + i)));
    }
#ifdef TWSP_SANITIZED_BUILD
    // The sanitizers make every step several times slower, the pacing's slices included.
    constexpr double gapLimitMs = 400.0;
#else
    constexpr double gapLimitMs = 100.0;
#endif
    for (SearchMode mode : {SearchMode::Detailed, SearchMode::Fast, SearchMode::Similar}) {
        SCOPED_TRACE(int(mode));
        form->SearchMode->setItemIndex(int(mode));
        {
            PassWatch watch(form.get(), {});
            form->SearchButtonClick();
            watch.stop();
            EXPECT_LT(watch.passGapMs(), gapLimitMs);
            EXPECT_LT(watch.paintGapMs(), gapLimitMs);
            EXPECT_GE(watch.paints, 2);
        }
        const int groups = form->Results.groupCount();
        EXPECT_GE(groups, 750);

        // Cancel, clicked while the first folder is read; in "Similar" mode once the last
        // folder's items are all read and the grouping has begun.
        double clickedAt = -1;
        QStringList folders; // as the status text names them
        PassWatch watch(form.get(), [&] {
            const QString status = form->statusText();
            if (status.startsWith(SearchRun::searchingText(QString())) && !folders.contains(status))
                folders << status;
            const bool similar = mode == SearchMode::Similar;
            if (clickedAt < 0 && folders.size() == (similar ? 2 : 1) &&
                (!similar || form->progressPosition() >= form->progressMaximum())) {
                clickedAt = PassWatch::now();
                form->CancelButton->click();
            }
        });
        form->SearchButtonClick();
        watch.stop();
        ASSERT_GE(clickedAt, 0);
        EXPECT_TRUE(form->Cancel);
        EXPECT_LT(PassWatch::now() - clickedAt, gapLimitMs) << "the search went on after Cancel";
        if (mode == SearchMode::Similar)
            EXPECT_EQ(form->Results.groupCount(), 0);
        else
            EXPECT_LT(form->Results.groupCount(), groups);
        EXPECT_EQ(form->statusText(), SearchRun::closingText(form->Results.tickedRowCount(),
                                                             form->Results.groupCount()));
    }
}

} // namespace
} // namespace twsp
