#pragma once
// Start-up folders in a temporary folder, with the built messaging library copied
// into the places start-up looks for it.

#include "app/MainForm.h"
#include "app/Startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace twsp {

struct TestProfile {
    QTemporaryDir temp;
    TStartupPaths paths;

    TestProfile() {
        paths.commonRoot = temp.filePath(QStringLiteral("common"));
        paths.userRoot = temp.filePath(QStringLiteral("user"));
        paths.dataFolder = DataFolderPath(paths.userRoot, QStringLiteral("Twinsweep"));
        paths.profileFolder = temp.filePath(QStringLiteral("profile"));
    }

    static QString builtLibrary() {
        QString folder = qEnvironmentVariable("TWSP_LIBRARY_STAGE_DIR");
        if (folder.isEmpty())
            folder = QStringLiteral(TWSP_BUILT_LIBRARY_DIR);
        return folder + QStringLiteral("/corre64.so");
    }

    // Copies the built library to "<root>/Corvane/corre64.so"; returns that path.
    QString installLibraryUnder(const QString& root) const {
        const QString folder = root + QStringLiteral("/Corvane");
        QDir().mkpath(folder);
        const QString target = folder + QStringLiteral("/corre64.so");
        EXPECT_TRUE(QFile::copy(builtLibrary(), target)) << "copy " << builtLibrary().toStdString();
        return target;
    }
};

// The settings and log stores that the program's entry gives the window; renew() stands
// for the next run of the program.
struct WindowStores {
    std::unique_ptr<settings::TXmlStorage> settings = std::make_unique<settings::TXmlStorage>();
    std::unique_ptr<diagnostics::TLogFile> log = std::make_unique<diagnostics::TLogFile>();

    TMainFormServices services(TShellActions& shell) { return {shell, *settings, *log}; }
    void renew() {
        settings = std::make_unique<settings::TXmlStorage>();
        log = std::make_unique<diagnostics::TLogFile>();
    }
};

} // namespace twsp
