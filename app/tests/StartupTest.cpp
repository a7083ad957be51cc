// Start-up: where the messaging library is taken from, the data folder, and what
// happens when the session cannot be opened.
#include "app/Startup.h"

#include "app/DesktopShellActions.h"
#include "app/MainForm.h"
#include "app/tests/RecordingShellActions.h"
#include "app/tests/TestProfile.h"
#include "outlook/Loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace twsp {
namespace {

// Checks start-up on a throwaway `TestProfile`, whose paths stand in for the user's folders, with
// a `RecordingShellActions` that records messages and started programs instead of showing or
// running them. Constructing `TMainForm` runs the whole start-up: it makes the folders, moves
// files from the former data folder, finds the messaging library and opens the session.
// `HandleSessionFailure` decides from the executable's name alone whether a failed session starts
// the other build or shows a message. The paths come from HOME and the XDG variables, and
// `--help`/`--version` are checked by running the built program without a display.
struct LibraryPlaces {
    // Also the suffix of the test's name, through the naming lambda of the instantiation below.
    const char* name;
    bool inCommon;
    bool inUser;
    // Which copy is loaded: 'c' common, 'u' per-user, 0 none (start-up fails).
    char used;
};

class StartupLibraryPlace : public ::testing::TestWithParam<LibraryPlaces> {};

// "Both" expects 'c', so the common place is looked at before the per-user one.
TEST_P(StartupLibraryPlace, LoadsTheLibraryFromTheFirstPlaceThatHasIt) {
    const LibraryPlaces places = GetParam();
    TestProfile profile;
    QString common, user;
    // `installLibraryUnder` returns the installed file's path, which is compared with what the
    // loader reports.
    if (places.inCommon)
        common = profile.installLibraryUnder(profile.paths.commonRoot);
    if (places.inUser)
        user = profile.installLibraryUnder(profile.paths.userRoot);

    RecordingShellActions shell;
    WindowStores stores;
    // The executable is the Linux name, which never hands over, so a missing library ends in the
    // message rather than a started program.
    TMainForm form({profile.paths, QStringLiteral("/usr/bin/twinsweep")}, stores.services(shell));

    // The settings and state folders are made with their missing parents, whatever
    // happens next.
    EXPECT_TRUE(QFileInfo(profile.paths.configFolder).isDir());
    EXPECT_TRUE(QFileInfo(profile.paths.stateFolder).isDir());
    EXPECT_EQ(form.aLogFile.fileName(), profile.paths.stateFolder + "/error.log");
    EXPECT_EQ(form.aXMLStorage.fileName(), profile.paths.configFolder + "/config.xml");

    // With no copy anywhere, the loader still reports the per-user path it looked for last, and
    // nothing is started.
    if (places.used == 0) {
        EXPECT_TRUE(form.failed());
        EXPECT_EQ(outlook::Loader::dllLocation(), profile.paths.userRoot + "/Corvane/corre64.so");
        EXPECT_EQ(shell.messages, QStringList{"Microsoft Office Outlook is not available."});
        EXPECT_TRUE(shell.startedPrograms.isEmpty());
        EXPECT_FALSE(form.RSession);
        return;
    }
    // Joining the messages puts whatever start-up reported into the failure output.
    ASSERT_FALSE(form.failed()) << shell.messages.join('\n').toStdString();
    EXPECT_EQ(outlook::Loader::dllLocation(), places.used == 'c' ? common : user);
    EXPECT_TRUE(shell.messages.isEmpty());
    ASSERT_TRUE(form.RSession);
    EXPECT_TRUE(form.RSession->loggedOn());
    EXPECT_FALSE(form.OfficeVersion.isEmpty());
    EXPECT_TRUE(form.Lists);
}

INSTANTIATE_TEST_SUITE_P(Places, StartupLibraryPlace,
                         ::testing::Values(LibraryPlaces{"CommonOnly", true, false, 'c'},
                                           LibraryPlaces{"UserOnly", false, true, 'u'},
                                           LibraryPlaces{"Both", true, true, 'c'},
                                           LibraryPlaces{"Neither", false, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// `executablePath` goes straight to `HandleSessionFailure`; `handsOver` chooses between the two
// outcomes checked.
struct HandOverCase {
    const char* name;
    const char* executablePath;
    bool handsOver;
    // The program started, when it hands over ("." is the working folder).
    const char* started = "";
};

class HandOverRule : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOverRule, OnlyTwspExeHandsOverAndEveryOtherNameShowsTheMessage) {
    const HandOverCase c = GetParam();
    RecordingShellActions shell;
    const TSessionFailureOutcome outcome =
        HandleSessionFailure(QString::fromUtf8(c.executablePath), shell);
    if (c.handsOver) {
        EXPECT_EQ(outcome, TSessionFailureOutcome::HandedOver);
        // A bare name is resolved against the working folder: "Twsp.exe" expects the current path
        // followed by "/Twsp-bit.exe".
        QString started = QString::fromUtf8(c.started);
        if (started.startsWith(u'.'))
            started.replace(0, 1, QDir::currentPath());
        EXPECT_EQ(shell.startedPrograms, QStringList{started});
        EXPECT_TRUE(shell.messages.isEmpty());
    } else {
        EXPECT_EQ(outcome, TSessionFailureOutcome::Reported);
        EXPECT_TRUE(shell.startedPrograms.isEmpty());
        EXPECT_EQ(shell.messages, QStringList{"Microsoft Office Outlook is not available."});
    }
    // Neither outcome opens a link.
    EXPECT_TRUE(shell.openedUrls.isEmpty());
}

// Only the exact, case-sensitive last component "Twsp.exe" hands over, whether it follows '/',
// '\\', a drive's colon or nothing; the started program is "Twsp-bit.exe" in the same place. In
// "FolderNamedTwspExe" the last component is "other", so it does not count.
INSTANTIATE_TEST_SUITE_P(
    Names, HandOverRule,
    ::testing::Values(HandOverCase{"BareName", "Twsp.exe", true, "./Twsp-bit.exe"},
                      HandOverCase{"WindowsPath", "C:\\Program Files\\Corvane\\Twsp.exe", true,
                                   "C:\\Program Files\\Corvane\\Twsp-bit.exe"},
                      HandOverCase{"DriveOnly", "C:Twsp.exe", true, "C:Twsp-bit.exe"},
                      HandOverCase{"UnixPath", "/opt/corvane/Twsp.exe", true,
                                   "/opt/corvane/Twsp-bit.exe"},
                      HandOverCase{"LowerCase", "twsp.exe", false},
                      HandOverCase{"UpperCase", "TWSP.EXE", false},
                      HandOverCase{"OtherBitness", "C:\\Corvane\\Twsp-bit.exe", false},
                      HandOverCase{"LinuxName", "/usr/bin/twinsweep", false},
                      HandOverCase{"FolderNamedTwspExe", "Twsp.exe\\other", false},
                      HandOverCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// With no library installed and a Windows path named Twsp.exe, the window reports `HandedOver` and
// shows no message.
TEST(HandOverRule, ThroughTheWindowAFailedSessionLaunchesTheOtherBuildAndShowsNothing) {
    TestProfile profile; // no library anywhere
    RecordingShellActions shell;
    WindowStores stores;
    TMainForm form({profile.paths, QStringLiteral("C:\\Corvane\\Twsp.exe")},
                   stores.services(shell));
    EXPECT_TRUE(form.failed());
    EXPECT_EQ(form.failureOutcome(), TSessionFailureOutcome::HandedOver);
    EXPECT_EQ(shell.startedPrograms, QStringList{"C:\\Corvane\\Twsp-bit.exe"});
    EXPECT_TRUE(shell.messages.isEmpty());
}

// Uses the real shell actions: a shell script named Twsp-bit.exe beside the given Twsp.exe touches
// a marker file when it runs.
TEST(HandOverRule, TheOtherBuildIsStartedAsAProgramBesideThisOne) {
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    QFile other(dir.filePath(QStringLiteral("Twsp-bit.exe")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    other.close();
    // Without the owner's execute bit the script could not be started as a program.
    other.setPermissions(other.permissions() | QFileDevice::ExeOwner);

    TDesktopShellActions shell;
    EXPECT_EQ(HandleSessionFailure(dir.filePath(QStringLiteral("Twsp.exe")), shell),
              TSessionFailureOutcome::HandedOver);
    // The marker may appear only after the call returns, so the test polls for up to 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 5000));
}

// The user's data folder, then "Corvane", then the given name.
TEST(DataFolder, IsCorvaneTwinsweepInTheUsersDataFolder) {
    EXPECT_EQ(DataFolderPath("/home/ann/.local/share", "Twinsweep"),
              "/home/ann/.local/share/Corvane/Twinsweep");
}

// The settings under the XDG config home, the log under the XDG state home, each with
// its default when the variable is unset or not an absolute path.
TEST(DataFolder, SettingsAndLogFollowTheDesktopsFolders) {
    // Saved so the test can put the environment back; `qgetenv` gives a null array for an unset
    // variable, which `restore` turns back into unset.
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", "/home/ann");
    qputenv("XDG_DATA_HOME", "/home/ann/data");
    // The trailing slash must not give a doubled separator in the result.
    qputenv("XDG_CONFIG_HOME", "/home/ann/conf/");
    qputenv("XDG_STATE_HOME", "/home/ann/st");
    TStartupPaths paths = TStartupPaths::forCurrentUser();
    EXPECT_EQ(paths.configFolder, "/home/ann/conf/Corvane/Twinsweep");
    EXPECT_EQ(paths.stateFolder, "/home/ann/st/Corvane/Twinsweep");
    EXPECT_EQ(paths.dataFolder, "/home/ann/data/Corvane/Twinsweep");
    // A relative XDG_CONFIG_HOME counts as unset: both folders fall back to their defaults under
    // HOME.
    qputenv("XDG_CONFIG_HOME", "relative");
    qunsetenv("XDG_STATE_HOME");
    paths = TStartupPaths::forCurrentUser();
    EXPECT_EQ(paths.configFolder, "/home/ann/.config/Corvane/Twinsweep");
    EXPECT_EQ(paths.stateFolder, "/home/ann/.local/state/Corvane/Twinsweep");
    // Reached even when an EXPECT above fails, since EXPECTs do not end the test.
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("HOME", home);
    restore("XDG_CONFIG_HOME", config);
    restore("XDG_STATE_HOME", state);
    restore("XDG_DATA_HOME", data);
}

// The first start after an update moves the settings and the log of the former data
// folder into their new folders, the user's alone as they were, and removes the
// emptied folder; a file the new folder has already is kept, and the former one left.
TEST(DataFolder, TheFirstStartMovesTheFormerFilesWithTheirModes) {
    // Drops the current user's bits, which repeat the owner's, so comparing with `owner` also
    // checks that group and others have no access.
    const auto mode = [](const QString& path) {
        return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                 QFileDevice::ExeUser);
    };
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Its ASSERTs only end the lambda, so each call is wrapped in `ASSERT_NO_FATAL_FAILURE`.
    const auto write = [](const QString& path, const QByteArray& text,
                          QFileDevice::Permissions permissions) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    };
    // A missing file reads as "(missing)", so it cannot compare equal to expected content.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    struct Case {
        const char* name;
        bool newSettingsThere;
    };
    for (const Case c : {Case{"nothing new yet", false}, Case{"new settings there", true}}) {
        SCOPED_TRACE(c.name);
        TestProfile profile;
        const QString former = profile.paths.dataFolder;
        const QString settings =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration><MainForm>"
            "<SearchMode_ItemIndex>1</SearchMode_ItemIndex></MainForm></Configuration>";
        ASSERT_NO_FATAL_FAILURE(write(former + "/config.xml", settings.toUtf8(), owner));
        // Written readable by group and others so the move has to make it owner-only (checked as
        // `owner` below).
        ASSERT_NO_FATAL_FAILURE(
            write(former + "/error.log", "[1.1.2020 10:00:00]Error>older>\n",
                  owner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        if (c.newSettingsThere) {
            ASSERT_NO_FATAL_FAILURE(write(profile.paths.configFolder + "/config.xml",
                                          "<Configuration/>", owner));
        }

        RecordingShellActions shell;
        WindowStores stores;
        // Constructing the window does the move.
        TMainForm form({profile.paths, QStringLiteral("/usr/bin/twinsweep")},
                       stores.services(shell));
        const QString log = profile.paths.stateFolder + "/error.log";
        EXPECT_TRUE(read(log).startsWith("[1.1.2020 10:00:00]Error>older>"));
        EXPECT_EQ(mode(log), owner);
        EXPECT_FALSE(QFile::exists(former + "/error.log"));
        const QString config = profile.paths.configFolder + "/config.xml";
        EXPECT_EQ(mode(config), owner);
        // An existing new settings file wins; the former one stays where it was.
        if (c.newSettingsThere) {
            EXPECT_EQ(read(config), "<Configuration/>");
            EXPECT_EQ(read(former + "/config.xml"), settings.toUtf8());
        } else {
            EXPECT_EQ(read(config), settings.toUtf8());
            EXPECT_EQ(form.aXMLStorage.fileName(), config);
            // The former folder goes only once its files have all moved, so it survives the other
            // case.
            EXPECT_FALSE(QFileInfo::exists(former));
        }
    }
}

// --help and --version answer on standard output where no display can be opened.
TEST(CommandLine, HelpAndVersionPrintWithoutADisplay) {
    // Without these the program has no display it can reach, so it must answer before opening a
    // window.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    const QList<std::pair<QString, QString>> cases{
        {"--help", "Usage: twinsweep"},
        {"-h", "Usage: twinsweep"},
        {"--version", QStringLiteral("twinsweep %1\n").arg(TWSP_PROJECT_VERSION)},
        {"-V", QStringLiteral("twinsweep %1\n").arg(TWSP_PROJECT_VERSION)},
    };
    for (const auto& [option, said] : cases) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TWSP_PROGRAM), {option});
        ASSERT_TRUE(program.waitForFinished(30000)) << option.toStdString();
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << option.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << option.toStdString();
        // Standard error is added to the failure output to show why the start failed.
        EXPECT_TRUE(out.startsWith(said)) << option.toStdString() << ": " << out.toStdString()
                                          << program.readAllStandardError().toStdString();
    }
    // Any other option, and a "--help" after "--", is left for the normal start:
    // `AnswerCommandLine` returns false.
    EXPECT_FALSE(AnswerCommandLine({"--platform", "offscreen"}, "1.0.0"));
    EXPECT_FALSE(AnswerCommandLine({"--", "--help"}, "1.0.0"));
}

} // namespace
} // namespace twsp
