#pragma once
// What the benchmarks that drive the main window share: a shell that answers every
// question alike and prints the messages it would show, and the built messaging library.

#include "shell/ShellActions.h"

#include <QString>
#include <cstdio>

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
#endif

} // namespace twsp::bench
