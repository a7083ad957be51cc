// Program entry: the application, the main window and the About box, then the
// message loop.
#include "app/Application.h"
#include "app/CorUtils.h"
#include "app/DesktopShellActions.h"
#include "app/MainForm.h"
#include "app/Pictures.h"
#include "app/QuitOnSignal.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "diagnostics/About.h"
#include "diagnostics/ErrorReport.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // --help and --version print and end before anything needs a display.
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (const auto answer = twsp::AnswerCommandLine(arguments, twsp::GetVersionText())) {
            std::fputs(answer->text.toLocal8Bit().constData(), stdout);
            return answer->exitCode;
        }
    }
    twsp::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Twinsweep"));
    QApplication::setApplicationDisplayName(QStringLiteral("Twinsweep"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    // The desktop entry and the icon installed with the program (app/desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane.Twinsweep"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("com.corvane.Twinsweep"),
                         twsp::BundledToolPicture(twsp::TToolPicture::Search)));

    twsp::TDesktopShellActions shell;
    twsp::TStartupOptions options;
    options.paths = twsp::TStartupPaths::forCurrentUser();
    options.executablePath = QString::fromLocal8Bit(argv[0]);

    // One window per profile: a later start hands its files to the running one, whose
    // window comes to the front, and ends.
    twsp::TSingleInstance instance(twsp::SingleInstanceFolder(),
                                   twsp::SingleInstanceKey(options.paths));
    QStringList files;
    for (const QString& argument : QApplication::arguments().mid(1))
        if (!argument.startsWith(QLatin1Char('-')))
            files << argument;
    if (!instance.becomePrimary()) {
        if (instance.handOver(files))
            return EXIT_SUCCESS;
        std::fprintf(stderr, "twinsweep: Twinsweep runs on this profile already but does not "
                             "answer\n");
        return EXIT_FAILURE;
    }

    // The settings and log stores outlive the window, which writes the settings when
    // it is destroyed.
    settings::TXmlStorage settingsStore;
    diagnostics::TLogFile logFile;
    twsp::TMainForm mainForm(options, {shell, settingsStore, logFile});
    if (mainForm.failed())
        return EXIT_FAILURE;
    shell.setOwner(&mainForm);

    diagnostics::TXdgEmailClient mailClient;
    diagnostics::TAboutForm aboutForm({shell, mailClient,
                                       [&mainForm] { return mainForm.errorReportFacts(); },
                                       mainForm.webAddresses().product},
                                      &mainForm);
    aboutForm.hide();
    mainForm.setAboutForm(&aboutForm);

    QObject::connect(&instance, &twsp::TSingleInstance::handedOver, &mainForm,
                     [&mainForm](const QStringList& handed) {
                         mainForm.setWindowState(mainForm.windowState() & ~Qt::WindowMinimized);
                         mainForm.show();
                         mainForm.raise();
                         mainForm.activateWindow();
                         mainForm.openContactFiles(handed);
                     });
    // The vCard files named on the command line, each a store of its own.
    mainForm.openContactFiles(files);

    twsp::TQuitOnSignal quitOnSignal([&mainForm] { mainForm.close(); });
    mainForm.show();
    return app.exec();
}
