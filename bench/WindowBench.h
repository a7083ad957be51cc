#pragma once
// What the benchmarks that drive the main window share: a shell that answers every
// question alike and prints the messages it would show, and the built messaging library.

#include "app/Startup.h"
#include "shell/ShellActions.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <stdexcept>

namespace twsp::bench {

class BenchShell final : public TShellActions {
public:
    explicit BenchShell(bool answer) : answer_(answer) {}
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool confirm(const QString&, const QString&) override { return answer_; }
    bool openUrl(const QString&) override { return true; }
    bool startProgram(const QString&, const QStringList&) override { return true; }

private:
    bool answer_;
};

#ifdef TWSP_BUILT_LIBRARY_DIR
// The messaging library the build made, or the one in TWSP_LIBRARY_STAGE_DIR (to compare
// with another build's library).
inline QString stagedLibrary() {
    QString folder = qEnvironmentVariable("TWSP_LIBRARY_STAGE_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(TWSP_BUILT_LIBRARY_DIR);
    return folder + QStringLiteral("/corre64.so");
}

// Start-up folders in `temp` for a window on `profile`, the built messaging library where
// the window looks for it.
inline TStartupPaths windowPaths(const QTemporaryDir& temp, const QString& profile) {
    if (!temp.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    TStartupPaths paths;
    paths.commonRoot = temp.filePath(QStringLiteral("common"));
    paths.userRoot = temp.filePath(QStringLiteral("user"));
    paths.dataFolder = DataFolderPath(paths.userRoot, QStringLiteral("Twinsweep"));
    paths.profileFolder = profile;
    QDir().mkpath(paths.commonRoot + QStringLiteral("/Corvane"));
    if (!QFile::copy(stagedLibrary(), paths.commonRoot + QStringLiteral("/Corvane/corre64.so")))
        throw std::runtime_error("cannot copy the messaging library");
    return paths;
}
#endif

} // namespace twsp::bench
