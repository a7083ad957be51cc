#pragma once
// Start-up folders in a temporary folder, with the built messaging library copied
// into the places start-up looks for it.

#include "app/MainForm.h"
#include "app/Startup.h"
#include "app/tests/RecordingShellActions.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace twsp {

struct TestProfile {
    QTemporaryDir temp;
    TStartupPaths paths;

    TestProfile() {
        paths.commonRoot = temp.filePath(QStringLiteral("common"));
        paths.userRoot = temp.filePath(QStringLiteral("user"));
        paths.configFolder = DataFolderPath(temp.filePath(QStringLiteral("config")),
                                            QStringLiteral("Twinsweep"));
        paths.stateFolder = DataFolderPath(temp.filePath(QStringLiteral("state")),
                                           QStringLiteral("Twinsweep"));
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

    // Installs the library where start-up finds it and logs on to the profile through
    // it, so that a test can fill the stores before the window starts.
    std::unique_ptr<outlook::Session> logOnThroughLibrary() const {
        outlook::Loader::SetDllLocation64Bit(installLibraryUnder(paths.commonRoot));
        auto session = outlook::Loader::new_RDOSession(paths.profileFolder);
        session->logon();
        return session;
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

// Two entries of one person (the addresses differ only in case) and one of another.
inline void addAnnTwiceAndBob(outlook::Items& items) {
    const char* people[][3] = {{"ann@example.com", "Ann", "Lee"},
                               {"ANN@example.com", "Ann", "Lee"},
                               {"bob@example.com", "Bob", "Marsh"}};
    for (const auto& person : people) {
        auto contact = items.add();
        contact->setProperty(QStringLiteral("Email1Address"), person[0]);
        contact->setProperty(QStringLiteral("FirstName"), person[1]);
        contact->setProperty(QStringLiteral("LastName"), person[2]);
        contact->save();
    }
}

// Adds to the profile a server-kind store, "Zeta Mailbox", and a second personal store,
// "Archive", in an order that is not the name order; the archive's "Old Contacts" folder
// holds addAnnTwiceAndBob's contacts. Returns that folder.
inline std::unique_ptr<outlook::Folder> addZetaAndArchive(outlook::Session& session) {
    session.addStore(QStringLiteral("Zeta Mailbox"), 0, QStringLiteral("zeta.db"));
    auto archive = session.addStore(QStringLiteral("Archive"), 1, QStringLiteral("archive.db"));
    auto old = archive->rootFolder()->folders()->add(QStringLiteral("Old Contacts"),
                                                     outlook::ContactItem);
    addAnnTwiceAndBob(*old->items());
    return old;
}

// The child of `parent` in the folder tree that is named `subject`, or null (also when
// `parent` is).
inline const foldertree::TreeNode* childNamed(const foldertree::TreeNode* parent,
                                              const QString& subject) {
    for (int row = 0; parent && row < parent->childCount(); ++row)
        if (parent->child(row)->data.Subject == subject)
            return parent->child(row);
    return nullptr;
}

// Starts the main window on the profile with `services`, whose shell is `shell`, and
// shows it; a start-up that fails fails the test with the messages it showed. Call
// through ASSERT_NO_FATAL_FAILURE.
inline void showMainForm(std::unique_ptr<TMainForm>& form, const TestProfile& profile,
                         const TMainFormServices& services, const RecordingShellActions& shell) {
    form = std::make_unique<TMainForm>(
        TStartupOptions{profile.paths, QStringLiteral("/usr/bin/twinsweep")}, services);
    ASSERT_FALSE(form->failed()) << shell.messages.join('\n').toStdString();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
}

// The same with the stores' services.
inline void showMainForm(std::unique_ptr<TMainForm>& form, const TestProfile& profile,
                         WindowStores& stores, RecordingShellActions& shell) {
    showMainForm(form, profile, stores.services(shell), shell);
}

} // namespace twsp
