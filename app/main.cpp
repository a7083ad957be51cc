// Program entry: the application, the main window and the About box, then the
// message loop.
#include "app/Application.h"
#include "app/DesktopShellActions.h"
#include "app/MainForm.h"
#include "app/Pictures.h"
#include "app/QuitOnSignal.h"
#include "diagnostics/About.h"

#include <cstdlib>

int main(int argc, char** argv) {
    twsp::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Twinsweep"));
    QApplication::setApplicationDisplayName(QStringLiteral("Twinsweep"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("twinsweep"));
    QApplication::setWindowIcon(twsp::BundledToolPicture(twsp::TToolPicture::Search));

    twsp::TDesktopShellActions shell;
    twsp::TStartupOptions options;
    options.paths = twsp::TStartupPaths::forCurrentUser();
    options.executablePath = QString::fromLocal8Bit(argv[0]);

    // The settings and log stores outlive the window, which writes the settings when
    // it is destroyed.
    settings::TXmlStorage settingsStore;
    diagnostics::TLogFile logFile;
    twsp::TMainForm mainForm(options, {shell, settingsStore, logFile});
    if (mainForm.failed())
        return EXIT_FAILURE;
    shell.setOwner(&mainForm);

    diagnostics::TAboutForm aboutForm(&mainForm);
    aboutForm.hide();
    mainForm.setAboutForm(&aboutForm);

    twsp::TQuitOnSignal quitOnSignal([&mainForm] { mainForm.close(); });
    mainForm.show();
    return app.exec();
}
