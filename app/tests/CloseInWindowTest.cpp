// Ending the program with item windows open: closing the main window, by the user or
// on SIGTERM, closes the item windows too and ends the message loop, so that the
// program ends and writes its settings.
#include "app/MainForm.h"
#include "app/QuitOnSignal.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "foldertree/FolderTree.h"
#include "results/widgets/ItemsVST.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace twsp {
namespace {

// The shown windows other than `main`.
QList<QPointer<QWidget>> otherShownWindows(const QWidget* main) {
    QList<QPointer<QWidget>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != main && widget->isWindow() && widget->isVisible())
            windows << widget;
    return windows;
}

class CloseInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        auto session = profile.logOnThroughLibrary();
        addZetaAndArchive(*session);
        session->logoff();
    }

    void TearDown() override {
        closeItemWindows();
        form.reset();
    }

    void closeItemWindows() {
        for (const QPointer<QWidget>& window : itemWindows)
            if (window)
                window->close();
        itemWindows.clear();
    }

    // Starts the window, searches the archive's folder and opens its kept item by a
    // double click. Call through ASSERT_NO_FATAL_FAILURE.
    void startWithAnItemWindow() {
        stores.renew();
        ASSERT_NO_FATAL_FAILURE(showMainForm(form, profile, stores, shell));
        const foldertree::TreeNode* root = form->Folders.tree().root();
        const foldertree::TreeNode* archive = nullptr;
        for (int row = 0; row < root->childCount(); ++row)
            if (root->child(row)->data.Subject == "Archive")
                archive = root->child(row);
        ASSERT_TRUE(archive && archive->childCount() == 1);
        form->Folders.model().setData(form->Folders.model().indexOf(archive->child(0)), Qt::Checked,
                                      Qt::CheckStateRole);
        QTest::mouseClick(form->SearchButton, Qt::LeftButton);
        ASSERT_EQ(form->Results.groupCount(), 1);
        const QAbstractItemModel* model = form->ItemsVST->model();
        const QModelIndex item = model->index(0, 0, model->index(0, 0));
        ASSERT_TRUE(item.isValid());
        const QPoint centre = form->ItemsVST->visualRect(item).center();
        QTest::mouseClick(form->ItemsVST->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(form->ItemsVST->viewport(), Qt::LeftButton, {}, centre);
        itemWindows = otherShownWindows(form.get());
        ASSERT_EQ(itemWindows.size(), 1) << "the item window is open";
    }

    // Runs the message loop as the program does, with `end` called once it runs;
    // gives what the loop returned, or -1 when it was still running after 20 s.
    int runProgramLoop(const std::function<void()>& end) {
        QTimer::singleShot(0, form.get(), end);
        // Far beyond what ending takes: the guard against a loop that never ends.
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        QObject::connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        stillRunning.start(20000);
        return QApplication::exec();
    }

    TestProfile profile;
    RecordingShellActions shell;
    WindowStores stores;
    std::unique_ptr<TMainForm> form;
    QList<QPointer<QWidget>> itemWindows;
};

TEST_F(CloseInWindow, ClosingTheMainWindowOrSigtermEndsTheProgramWithItsItemWindows) {
    for (const bool bySignal : {false, true}) {
        closeItemWindows();
        QFile::remove(profile.paths.configFolder + "/config.xml");
        ASSERT_NO_FATAL_FAILURE(startWithAnItemWindow());
        TQuitOnSignal quitOnSignal([this] { form->close(); });
        const int loopResult = runProgramLoop([this, bySignal] {
            if (bySignal)
                ::kill(::getpid(), SIGTERM);
            else
                form->close();
        });
        EXPECT_EQ(loopResult, 0) << "the message loop ended; by signal: " << bySignal;
        EXPECT_FALSE(form->isVisible());
        for (const QPointer<QWidget>& window : itemWindows)
            EXPECT_TRUE(!window || !window->isVisible()) << "an item window is still open";

        // As the program's entry does once its loop has ended: the window goes and
        // the settings file is written.
        form.reset();
        QFile settings(profile.paths.configFolder + "/config.xml");
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "by signal: " << bySignal;
        EXPECT_TRUE(settings.readAll().contains("<FoldersPanel_Width>"));
    }
}

} // namespace
} // namespace twsp
