// One window per profile: two starts' logic in one process. The later start hands its
// files to the first and is told to end; a lock or a socket left by a start that ended
// without removing them does not keep the next start from running.
#include "app/SingleInstance.h"
#include "app/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace twsp {
namespace {

// Hands over from another thread, as a second process would, while this thread
// runs the first start's event loop.
bool handOverWhileServing(const TSingleInstance& later, const QStringList& files,
                          QSignalSpy& spy, int timeoutMs = 5000) {
    auto result = std::async(std::launch::async,
                             [&later, files, timeoutMs] { return later.handOver(files, timeoutMs); });
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return result.get() && spy.count() > 0;
}

TEST(SingleInstance, ALaterStartOnTheProfileHandsItsFilesToTheFirstAndEnds) {
    QTemporaryDir folder;
    TSingleInstance first(folder.path(), "twinsweep-test");
    ASSERT_TRUE(first.becomePrimary());
    EXPECT_TRUE(first.isPrimary());
    // The socket is the user's alone.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    QSignalSpy spy(&first, &TSingleInstance::handedOver);
    TSingleInstance later(folder.path(), "twinsweep-test");
    EXPECT_FALSE(later.becomePrimary());
    EXPECT_FALSE(later.isPrimary());
    const QString relative = QStringLiteral("phone.vcf");
    ASSERT_TRUE(handOverWhileServing(later, {"/home/ann/a.vcf", relative}, spy));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toStringList(),
              (QStringList{"/home/ann/a.vcf", QDir::current().absoluteFilePath(relative)}));

    // No files: the window only comes to the front.
    ASSERT_TRUE(handOverWhileServing(later, {}, spy));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toStringList(), QStringList{});

    // Another profile is another key: it runs on its own.
    TSingleInstance other(folder.path(), "twinsweep-other");
    EXPECT_TRUE(other.becomePrimary());
}

TEST(SingleInstance, AStartThatEndedLeavesNothingThatKeepsTheNextFromRunning) {
    QTemporaryDir folder;
    {
        TSingleInstance ended(folder.path(), "twinsweep-test");
        ASSERT_TRUE(ended.becomePrimary());
    }
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("twinsweep-test.socket")));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("twinsweep-test.lock")));

    // What a start that crashed leaves: its lock, naming a process that has ended, and
    // a socket that nobody listens on.
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
    {
        QFile lock(folder.filePath("twinsweep-test.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid) + "\ntwinsweep\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
    }
    const QByteArray socketName = QFile::encodeName(folder.filePath("twinsweep-test.socket"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(socketName.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(folder.filePath("twinsweep-test.socket")));

    TSingleInstance next(folder.path(), "twinsweep-test");
    ASSERT_TRUE(next.becomePrimary());
    EXPECT_TRUE(next.isPrimary());
    QSignalSpy spy(&next, &TSingleInstance::handedOver);
    TSingleInstance later(folder.path(), "twinsweep-test");
    EXPECT_FALSE(later.becomePrimary());
    EXPECT_TRUE(handOverWhileServing(later, {"/a.vcf"}, spy));
}

TEST(SingleInstance, AnUnansweredHandOverFails) {
    QTemporaryDir folder;
    TSingleInstance later(folder.path(), "twinsweep-test");
    EXPECT_FALSE(later.handOver({}, 300));
}

TEST(SingleInstance, TheKeyNamesTheUserAndTheProfile) {
    TStartupPaths a, b, same;
    a.profileFolder = "/home/ann/profiles/one";
    b.profileFolder = "/home/ann/profiles/two";
    same.profileFolder = "/home/ann/profiles/../profiles/one/";
    EXPECT_NE(SingleInstanceKey(a), SingleInstanceKey(b));
    EXPECT_EQ(SingleInstanceKey(a), SingleInstanceKey(same));
    EXPECT_TRUE(SingleInstanceKey(a).startsWith(QStringLiteral("twinsweep-%1-").arg(::geteuid())));
}

TEST(SingleInstance, TheFolderIsTheUsersOwn) {
    const QString folder = SingleInstanceFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}

} // namespace
} // namespace twsp
