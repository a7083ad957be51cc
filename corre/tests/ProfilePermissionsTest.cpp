// The password command that a profile names runs only when no other user could have
// written it there: the profile file and its folder must be the user's and writable by
// the user alone, as ssh asks of its configuration.
#include "corre/Database.h"
#include "corre/Session.h"
#include "corre/tests/StoreTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using storetest::what;

mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

TEST(ProfilePermissions, APasswordCommandRunsOnlyFromAProfileNoOneElseCanWrite) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/profile";
    const QString file = folder + "/profile.json";
    const QString ran = dir.path() + "/ran";
    {
        // Made under a umask that lets the group write: the library's own profile is
        // private all the same.
        const mode_t saved = ::umask(002);
        auto session = corre::createSession(folder);
        session->logon();
        corre::CardDavAccount account;
        account.url = "http://127.0.0.1:9/"; // nothing answers there
        account.user = "alice";
        account.passwordCommand = "touch '" + ran + "'; echo secret";
        corre::addCardDavStore(*session, "Dav", account, "dav.sqlite");
        ::umask(saved);
    }
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);

    // Loading the store runs the command (and then finds no server).
    const auto load = [&] {
        auto session = corre::createSession(folder);
        session->logon();
        return what([&] { session->stores()->item(2)->rootFolder(); });
    };
    // A profile of an older version is made private as it is read; only others'
    // permission to write is left, for the check to refuse.
    const struct {
        const char* name;
        mode_t folderMode, fileMode;
        std::string said; // empty: the command runs
        mode_t folderAfter, fileAfter;
    } cases[] = {
        {"private", 0700, 0600, "", 0700, 0600},
        {"readable by all", 0755, 0644, "", 0700, 0600},
        {"folder writable by the group", 0770, 0600,
         "\"" + folder.toStdString() + "\" can be written by others (mode 0720)", 0720, 0600},
        {"folder writable by all", 0777, 0644,
         "\"" + folder.toStdString() + "\" can be written by others (mode 0722)", 0722, 0600},
        {"file writable by the group", 0700, 0660,
         "\"" + file.toStdString() + "\" can be written by others (mode 0620)", 0700, 0620},
        {"file writable by all", 0700, 0606,
         "\"" + file.toStdString() + "\" can be written by others (mode 0602)", 0700, 0602},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(ran);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        const std::string error = load();
        if (c.said.empty()) {
            EXPECT_TRUE(QFile::exists(ran)) << error;
            EXPECT_THAT(error, Not(HasSubstr("by others")));
        } else {
            EXPECT_FALSE(QFile::exists(ran));
            EXPECT_THAT(error, AllOf(HasSubstr(c.said), HasSubstr("not run")));
        }
        EXPECT_EQ(modeOf(folder), c.folderAfter);
        EXPECT_EQ(modeOf(file), c.fileAfter);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// Contacts are personal data: a store file and the journal beside it are the user's
// alone, also when an older version made them readable by others.
TEST(PrivateFiles, StoreFilesAndTheirJournalsAreTheUsersAlone) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/store.sqlite";
    const mode_t saved = ::umask(022);
    corre::Database first(path, {.create = true});
    first.exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1)");
    ::umask(saved);
    for (const char* file : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(path + file), 0600u) << file;

    // Files that an older version left readable by others, journals included.
    for (const char* file : {"", "-wal", "-shm"})
        ASSERT_EQ(::chmod(QFile::encodeName(path + file).constData(), 0644), 0);
    corre::Database second(path, {});
    for (const char* file : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(path + file), 0600u) << file;
}

} // namespace
