// How much of a store file is checked when it is opened: in full only after some
// program had it open and did not close it (killed, crashed), whatever other programs
// did meanwhile; a file that everyone closed is trusted after a look at its header.
#include "corre/Session.h"
#include "corre/StoreFile.h"
#include "corre/tests/StoreTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace outlook;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using Check = corre::OpenSessions::Check;

namespace {

using storetest::what;

// Another program holding the store file open: closed on request, or killed.
class OtherProgram {
public:
    explicit OtherProgram(const QString& file) {
        process_.start(QStringLiteral(CORRE_HOLD_STORE), {file});
        EXPECT_TRUE(process_.waitForStarted(10000));
        QByteArray said;
        while (!said.contains("open\n") && process_.state() == QProcess::Running &&
               process_.waitForReadyRead(10000))
            said += process_.readAllStandardOutput();
        EXPECT_TRUE(said.contains("open\n")) << process_.readAllStandardError().toStdString();
    }
    ~OtherProgram() {
        if (process_.state() != QProcess::NotRunning)
            kill();
    }
    void close() {
        process_.closeWriteChannel();
        ASSERT_TRUE(process_.waitForFinished(10000));
        EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    }
    void kill() {
        process_.kill(); // SIGKILL: nothing of the program runs any more
        ASSERT_TRUE(process_.waitForFinished(10000));
        EXPECT_EQ(process_.exitStatus(), QProcess::CrashExit);
    }

private:
    QProcess process_;
};

class StoreOpening : public testing::Test {
protected:
    void SetUp() override {
        auto session = corre::createSession(dir.path() + "/profile");
        session->logon();
        auto store = session->addStore("Big", 2, file());
        storetest::addBigContactsFolder(*store);
    }

    QString file() const { return dir.path() + "/big.sqlite"; }
    // The check a new opening gives the file; it is closed again at once.
    Check nextCheck() const { return corre::StoreFile::open(file())->openingCheck(); }

    // Overwrites pages in the middle of the file, where the items are.
    void damageItems() const {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_GT(f.size(), 200000);
        f.seek(f.size() / 2);
        f.write(QByteArray(40000, '\xA5'));
    }

    QTemporaryDir dir;
};

TEST_F(StoreOpening, AFileEveryoneClosedIsNotReadWhole) {
    EXPECT_EQ(nextCheck(), Check::Header);
    {
        // Two sessions at once, in this program and in another, closing in either order.
        auto first = corre::StoreFile::open(file());
        OtherProgram other(file());
        auto second = corre::StoreFile::open(file());
        EXPECT_EQ(second->openingCheck(), Check::Header);
        first.reset();
        other.close();
    }
    EXPECT_EQ(nextCheck(), Check::Header);
}

TEST_F(StoreOpening, AFileLeftOpenByAKilledProgramIsCheckedInFullOnce) {
    // Killed alone; killed after another session closed; killed while another session
    // went on and closed last: each time the next opening checks the whole file.
    struct Case {
        const char* name;
        std::function<void(OtherProgram&)> around;
    } cases[] = {
        {"alone", [](OtherProgram& other) { other.kill(); }},
        {"after another session closed",
         [this](OtherProgram& other) {
             corre::StoreFile::open(file()).reset();
             other.kill();
         }},
        {"before another session closed",
         [this](OtherProgram& other) {
             auto session = corre::StoreFile::open(file());
             other.kill();
             // Opened meanwhile by a third, which finds the file in use: no check.
             EXPECT_EQ(corre::StoreFile::open(file())->openingCheck(), Check::Header);
         }},
    };
    for (const Case& c : cases) {
        {
            OtherProgram other(file());
            c.around(other);
        }
        EXPECT_EQ(nextCheck(), Check::Full) << c.name;
        EXPECT_EQ(nextCheck(), Check::Header) << c.name;
    }
}

TEST_F(StoreOpening, ADamagedFileIsRefusedAfterAnUncleanEndAndFoundWhenReadOtherwise) {
    damageItems();
    {
        // Closed cleanly before the damage: it opens, and the damage shows where it is read.
        auto session = corre::createSession(dir.path() + "/profile");
        session->logon();
        auto contacts = storetest::subfolder(*session->stores()->item(2)->rootFolder(), "Contacts");
        EXPECT_THAT(what([&] {
                        auto rows =
                            contacts->items()->executeQuery("SELECT FirstName, Body from Folder");
                        while (rows->next()) {
                        }
                    }),
                    AllOf(HasSubstr("the store file"), HasSubstr("is damaged ("),
                          Not(HasSubstr("not a message store"))));
    }

    OtherProgram(file()).kill();
    EXPECT_THAT(what([&] { nextCheck(); }), HasSubstr("is damaged"));
    // Refusing it leaves it marked: the next opening checks it again.
    EXPECT_THAT(what([&] { nextCheck(); }), HasSubstr("is damaged"));
}

// Something other than a regular file where the open sessions are counted is never
// written through: a planted link would have its target cut and overwritten.
TEST_F(StoreOpening, ASessionsFileThatIsALinkOrNotAFileIsRefused) {
    const QString side = corre::OpenSessions::sideFile(file());
    const QString victim = dir.path() + "/victim.txt";
    const QString nowhere = dir.path() + "/nowhere";
    struct Case {
        const char* name;
        std::function<bool()> plant;
    } cases[] = {
        {"a link to a file", [&] { return QFile::link(victim, side); }},
        {"a link to nothing", [&] { return QFile::link(nowhere, side); }},
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(side).constData(), 0600) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("keep me\n");
        }
        QFile::remove(nowhere);
        ASSERT_TRUE(QFile::remove(side));
        ASSERT_TRUE(c.plant());
        EXPECT_THAT(
            what([&] { nextCheck(); }),
            AllOf(HasSubstr(side.toStdString()), HasSubstr("is a link or not a regular file")));
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "keep me\n");
        EXPECT_FALSE(QFile::exists(nowhere));
    }
    // A regular file there again: the store opens.
    ASSERT_TRUE(QFile::remove(side));
    EXPECT_EQ(what([&] { nextCheck(); }), "(no error)");
}

} // namespace
