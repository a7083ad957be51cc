// twsp-store's commands that change the stores and folders that are there: set-password,
// rename-store, remove-store, remove-folder and empty-deleted, run as a user runs them.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Standard output and standard error are kept apart, so a test can check which stream a message
// went to.
struct ToolOutcome {
    int code = -1;
    QString out;
    QString err;
};

class ProfileCommands : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString profileFolder() const { return dir.filePath("xdg/Corvane/Profiles/Default"); }

    // Runs the tool with an optional standard input and a 120 s limit; the write channel is closed
    // so a tool reading a password gets end of input.
    ToolOutcome run(const QStringList& args, const QByteArray& input = {}) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("xdg")); // never the real home folder
        // No keyring can be reached here (the keyring's own test has a daemon).
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
        // DISPLAY is removed along with the bus, so the tool has no desktop session to fall back
        // on.
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.start(TWSP_STORE_TOOL, args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // Reads profile.json afresh on each call. EXPECT rather than ASSERT on open, so an unreadable
    // file gives an empty array and the checks that follow fail on their own.
    QJsonArray profileStores() const {
        QFile f(profileFolder() + "/profile.json");
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object().value("stores").toArray();
    }
    // The first store whose name matches exactly, with no case folding; an empty object when none
    // matches.
    QJsonObject profileStore(const QString& name) const {
        for (const auto& s : profileStores())
            if (s.toObject().value("name").toString() == name)
                return s.toObject();
        return {};
    }

    // A CardDAV store "Dav" of the user alice in the profile, as add-carddav records it
    // with --password-stdin (no server is asked by the commands tested here).
    void addCardDavEntry() {
        // Running "stores" first makes the profile, so profile.json exists to be read and
        // extended.
        ASSERT_EQ(run({"stores"}).code, 0);
        QFile f(profileFolder() + "/profile.json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        // The file is closed and then reopened for writing, because the JSON is built in memory
        // between the read and the write.
        f.close();
        QJsonArray stores = root.value("stores").toArray();
        stores.append(QJsonObject{
            {"name", "Dav"},
            {"kind", 3},
            {"file", "Dav.sqlite"},
            {"carddav", QJsonObject{{"url", "http://127.0.0.1:9/"}, {"user", "alice"}}}});
        root.insert("stores", stores);
        // Truncate makes the new JSON replace the old text, instead of overwriting only its start
        // and leaving old bytes after it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(root).toJson());
    }

    // Splits each line of the `folders` output on runs of two or more spaces. A line with exactly
    // three cells whose first cell is the folder gives its count with thousands commas removed,
    // for example "1,000" becomes 1000; -1 when no line matches.
    int itemCount(const QString& store, const QString& folder) const {
        const ToolOutcome r = run({"folders", "--store", store});
        for (const QString& line : r.out.split('\n')) {
            const QStringList cells = line.trimmed().split(QRegularExpression("\\s{2,}"));
            if (cells.size() == 3 && cells[0] == folder)
                return QString(cells[2]).remove(',').toInt();
        }
        return -1;
    }
};

TEST_F(ProfileCommands, SetPasswordRecordsACommandOrFallsBackWithoutAKeyring) {
    addCardDavEntry();
    ASSERT_EQ(run({"add-store", "Local"}).code, 0);
    // Exit code 2 for usage: no way to set the password, both --keyring and a command, a blank
    // command, or no store named. Exit code 4 for a store that is not there, or one that, like
    // "Local", has no CardDAV account.
    const QList<std::pair<QStringList, int>> refused{
        {{"set-password", "Dav"}, 2},
        {{"set-password", "Dav", "--keyring", "--password-command", "cat x"}, 2},
        {{"set-password", "Dav", "--password-command", " "}, 2},
        {{"set-password", "--keyring"}, 2},
        {{"set-password", "Nowhere", "--keyring"}, 4},
        {{"set-password", "Local", "--keyring"}, 4},
    };
    for (const auto& [args, code] : refused) {
        // Each refused run still gets a password on standard input, so none of the refusals comes
        // from missing input.
        const ToolOutcome r = run(args, "secret\n");
        EXPECT_EQ(r.code, code) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }

    // The store is named in lower case: store names are matched regardless of case.
    ToolOutcome r = run({"set-password", "dav", "--password-command", "cat ~/pw"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(profileStore("Dav").value("carddav").toObject().value("passwordCommand"), "cat ~/pw");

    // No keyring here: --keyring changes nothing, --password-stdin leaves the store asking.
    r = run({"set-password", "Dav", "--keyring"}, "secret\n");
    // With no keyring, --keyring fails with exit code 5 and the profile keeps the command recorded
    // before.
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(r.err.contains("keyring")) << r.err.toStdString();
    EXPECT_EQ(profileStore("Dav").value("carddav").toObject().value("passwordCommand"), "cat ~/pw");
    r = run({"set-password", "Dav", "--password-stdin"}, "secret\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Without a keyring, --password-stdin succeeds but stores nothing. The output points to
    // standard input, and the account is left with neither a command nor a password field.
    EXPECT_TRUE(r.out.contains("standard input")) << r.out.toStdString();
    const QJsonObject account = profileStore("Dav").value("carddav").toObject();
    EXPECT_FALSE(account.contains("passwordCommand"));
    EXPECT_FALSE(account.contains("password"));
    QFile profile(profileFolder() + "/profile.json");
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    // The whole profile.json is searched for the password text, not only the account object.
    EXPECT_FALSE(profile.readAll().contains("secret"));
}

TEST_F(ProfileCommands, RenameAndRemoveStoresWithTheirFiles) {
    // Each store added by add-store gets a file in the profile folder named after the store.
    ASSERT_EQ(run({"add-store", "Work"}).code, 0);
    ASSERT_EQ(run({"add-store", "Old"}).code, 0);
    const QString workFile = profileFolder() + "/Work.sqlite";
    ASSERT_TRUE(QFile::exists(workFile));

    // Every refusal starts its message with "twsp-store: ". A missing or blank new name is 2, an
    // unknown store is 4, and "old" is 4 because it clashes with the existing "Old" regardless of
    // case. remove-store without a name is 2, with an unknown name 4, and --force, an option it
    // does not take, is 2.
    const QList<std::pair<QStringList, int>> refused{
        {{"rename-store", "Work"}, 2},
        {{"rename-store", "Work", " "}, 2},
        {{"rename-store", "Nowhere", "X"}, 4},
        {{"rename-store", "Work", "old"}, 4},
        {{"remove-store"}, 2},
        {{"remove-store", "Nowhere"}, 4},
        {{"remove-store", "Work", "--force"}, 2},
    };
    for (const auto& [args, code] : refused) {
        const ToolOutcome r = run(args);
        EXPECT_EQ(r.code, code) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("twsp-store: ")) << r.err.toStdString();
    }

    // Given as "work", the store is found regardless of case, and the message quotes the name as
    // it was stored.
    ToolOutcome r = run({"rename-store", "work", "Job"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Renamed the store \"Work\" to \"Job\".\n");
    ASSERT_EQ(run({"add-folder", "--store", "Job", "--folder", "Clients"}).code, 0);
    // A new folder in the renamed store lists as empty, so the store still opens after the rename.
    EXPECT_EQ(itemCount("Job", "Clients"), 0); // the same file under its new name
    // A new name that differs only in case is not a clash with the store's own name.
    EXPECT_EQ(run({"rename-store", "Job", "JOB"}).code, 0); // its own name, another case

    // Without --delete-file the file stays; with it the file goes with its side files.
    r = run({"remove-store", "JOB"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The message names the file it leaves behind, so the user knows where the data still is.
    EXPECT_TRUE(r.out.contains(workFile)) << r.out.toStdString();
    EXPECT_TRUE(QFile::exists(workFile));
    // Once removed, the store is unknown, so listing its folders fails with exit code 4.
    EXPECT_EQ(run({"folders", "--store", "JOB"}).code, 4);

    const QString oldFile = profileFolder() + "/Old.sqlite";
    // Empty side files are made by hand. The "-sessions" file is not made here; the assertion
    // after the loop checks that it already exists.
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        QFile f(oldFile + side);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::exists(oldFile + "-sessions"));
    r = run({"remove-store", "Old", "--delete-file"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // No file starting with "Old" remains after removal with --delete-file: the store file and all
    // four side files are gone.
    const QStringList left = QDir(profileFolder()).entryList({"Old*"});
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    const ToolOutcome stores = run({"stores"});
    // Only the default store is left, listed exactly as its name, a tab and its kind.
    EXPECT_EQ(stores.out, "Personal Folders\tkind 1\n");
}

TEST_F(ProfileCommands, RemoveFolderKeepsItsItemsInDeletedItemsUntilEmptied) {
    // Two sample runs put 12 contacts in Old/Sub and 5 in Old, so removing Old moves 12 + 5 = 17
    // items.
    ASSERT_EQ(run({"sample", "--store", "S", "--folder", "Old/Sub", "--contacts", "12", "--seed",
                   "1"})
                  .code,
              0);
    ASSERT_EQ(run({"sample", "--store", "S", "--folder", "Old", "--contacts", "5", "--seed", "2"})
                  .code,
              0);
    ASSERT_EQ(run({"add-folder", "--store", "S", "--folder", "Keep"}).code, 0);
    // Exit code 2 for usage: no folder, no store, two folders, an empty path segment, or "Deleted
    // Items" itself. Exit code 4 for a folder or store that is not there. empty-deleted without
    // --store is 2.
    const QList<std::pair<QStringList, int>> refused{
        {{"remove-folder", "--store", "S"}, 2},
        {{"remove-folder", "Old"}, 2},
        {{"remove-folder", "--store", "S", "Old", "Keep"}, 2},
        {{"remove-folder", "--store", "S", "Old//Sub"}, 2},
        {{"remove-folder", "--store", "S", "Deleted Items"}, 2},
        {{"remove-folder", "--store", "S", "Nothing"}, 4},
        {{"remove-folder", "--store", "Nowhere", "Old"}, 4},
        {{"empty-deleted"}, 2},
        {{"empty-deleted", "--store", "Nowhere"}, 4},
    };
    for (const auto& [args, code] : refused) {
        const ToolOutcome r = run(args);
        EXPECT_EQ(r.code, code) << args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    // The folder name in another case is refused too, and the message points to empty-deleted.
    const ToolOutcome refusedDeleted = run({"remove-folder", "--store", "S", "deleted items"});
    EXPECT_TRUE(refusedDeleted.err.contains("empty-deleted")) << refusedDeleted.err.toStdString();

    // The folder is given with --folder, and both names in lower case. The message uses the stored
    // names, \\S\Old, and counts the one subfolder and all 17 items.
    ToolOutcome r = run({"remove-folder", "--store", "s", "--folder", "old"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Removed the folder \\\\S\\Old with 1 subfolder; 17 items went to \"Deleted "
                     "Items\".\n");
    // Old and its subfolder are gone from the listing, Keep is untouched, and the 17 items are now
    // counted in Deleted Items.
    EXPECT_EQ(itemCount("S", "Old"), -1);
    EXPECT_EQ(itemCount("S", "Keep"), 0);
    EXPECT_EQ(itemCount("S", "Deleted Items"), 17);

    // Without --yes nothing goes; with it everything does.
    r = run({"empty-deleted", "--store", "S"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("holds 17 items")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("--yes"));
    EXPECT_EQ(itemCount("S", "Deleted Items"), 17);
    r = run({"empty-deleted", "--store", "S", "--yes"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Deleted 17 items for good from \"Deleted Items\" of the store \"S\".\n");
    EXPECT_EQ(itemCount("S", "Deleted Items"), 0);
    // A third run after emptying reports the folder as empty instead of a count of zero.
    EXPECT_TRUE(run({"empty-deleted", "--store", "S"}).out.contains("is empty"));
}

} // namespace
