#pragma once
// Start-up folders in a temporary folder, with the built messaging library copied
// into the places start-up looks for it.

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

} // namespace twsp
