// Start-up figures: from creating the main window (loading the messaging library,
// logging on, listing the stores and loading every personal store's folders) to the
// window shown, on a profile of 10 stores with 1,000 contact folders in all.
// Prints figures; not a test. Target: under 1 s.
#include "bench/BenchHelp.h"
#include "app/MainForm.h"
#include "app/ShellActions.h"
#include "corre/Session.h"
#include "outlook/Outlook.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class QuietShell final : public twsp::TShellActions {
public:
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool confirm(const QString&, const QString&) override { return false; }
    bool openUrl(const QString&) override { return true; }
    bool startProgram(const QString&, const QStringList&) override { return true; }
};

constexpr int Stores = 10;
constexpr int FoldersPerStore = 100;

// Each store: "Contacts" with 9 groups of 10 subfolders and 9 more folders beside the
// groups, 100 contact folders in all; plus a mail folder that the tree skips.
void makeProfile(const QString& profileFolder) {
    auto session = corre::createSession(profileFolder);
    session->logon();
    for (int s = 0; s < Stores; ++s) {
        const QString name = QStringLiteral("Store %1").arg(Stores - s, 2, 10, QLatin1Char('0'));
        auto store = session->addStore(name, 1, name + QStringLiteral(".sqlite"));
        auto top = store->rootFolder()->folders();
        top->add(QStringLiteral("Inbox"), outlook::MailItem);
        auto contacts = top->add(QStringLiteral("Contacts"), outlook::ContactItem);
        auto below = contacts->folders();
        int made = 1;
        for (int g = 0; g < 9; ++g) {
            auto group = below->add(QStringLiteral("Group %1").arg(9 - g), outlook::ContactItem);
            ++made;
            auto inGroup = group->folders();
            for (int f = 0; f < 9; ++f, ++made)
                inGroup->add(QStringLiteral("Folder %1").arg(9 - f), outlook::ContactItem);
        }
        for (; made < FoldersPerStore; ++made)
            below->add(QStringLiteral("Extra %1").arg(made), outlook::ContactItem);
    }
    session->logoff();
}

QString stagedLibrary() {
    QString folder = qEnvironmentVariable("TWSP_LIBRARY_STAGE_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(TWSP_BUILT_LIBRARY_DIR);
    return folder + QStringLiteral("/corre64.so");
}

} // namespace

int main(int argc, char** argv) {
    if (answeredBenchHelp(argc, argv,
        "bench_startup: times start-up, from creating the main window to the window shown, on a\n"
        "profile of 10 stores with 1,000 contact folders in all. No options. Target: under 1 s.\n"))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir temp;
    twsp::TStartupPaths paths;
    paths.commonRoot = temp.filePath(QStringLiteral("common"));
    paths.userRoot = temp.filePath(QStringLiteral("user"));
    paths.dataFolder = twsp::DataFolderPath(paths.userRoot, QStringLiteral("Twinsweep"));
    paths.profileFolder = temp.filePath(QStringLiteral("profile"));
    QDir().mkpath(paths.commonRoot + QStringLiteral("/Corvane"));
    if (!QFile::copy(stagedLibrary(), paths.commonRoot + QStringLiteral("/Corvane/corre64.so"))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(stagedLibrary()));
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    makeProfile(paths.profileFolder);
    std::printf("profile: %d stores, %d contact folders (and the default \"Personal "
                "Folders\"), made in %lld ms\n",
                Stores, Stores * FoldersPerStore, static_cast<long long>(timer.elapsed()));

    QuietShell shell;
    constexpr int Runs = 7;
    std::vector<double> created, shown;
    int nodes = 0;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        settings::TXmlStorage settingsStore;
        diagnostics::TLogFile logFile;
        twsp::TMainForm form({paths, QStringLiteral("twinsweep")}, {shell, settingsStore, logFile});
        const double createMs = clock.nsecsElapsed() / 1e6;
        if (form.failed()) {
            std::fprintf(stderr, "start-up failed\n");
            return 1;
        }
        form.show();
        while (!form.windowHandle() || !form.windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        const double shownMs = clock.nsecsElapsed() / 1e6;
        nodes = form.Folders.tree().totalCount();
        created.push_back(createMs);
        shown.push_back(shownMs);
        std::printf("run %d: window created %.1f ms, shown %.1f ms%s\n", run + 1, createMs, shownMs,
                    run == 0 ? " (first run loads the library)" : "");
        form.close();
    }
    std::sort(created.begin(), created.end());
    std::sort(shown.begin(), shown.end());
    std::printf("tree nodes: %d\n", nodes);
    std::printf("start-up to window shown: median %.1f ms, worst %.1f ms (target < 1000 ms)\n",
                shown[Runs / 2], shown.back());
    std::printf("  of which window creation (session, stores, folders): median %.1f ms\n",
                created[Runs / 2]);
    return 0;
}
