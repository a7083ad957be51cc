// The log store: its line format, the file it keeps, loading, and the size limit.
#include "diagnostics/LogFile.h"

#include "diagnostics/tests/QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace diagnostics {

void PrintTo(const TLogEntry& entry, std::ostream* out) {
    *out << "[" << entry.time.toStdString() << "|" << int(entry.severity) << "|"
         << entry.title.toStdString() << "|" << entry.description.toStdString() << "]";
}

namespace {

QByteArray readFile(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList titlesOf(const TLogFile& log) {
    QStringList titles;
    for (const TLogEntry& entry : log.entries())
        titles << entry.title;
    return titles;
}

// Bytes this process has read so far (rchar of /proc/self/io).
qint64 bytesReadByThisProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

class LogFileTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString fileName = folder.filePath(QStringLiteral("error.log"));

    // A store writing to `fileName` whose entries are all stamped "T".
    std::unique_ptr<TLogFile> openStore() {
        auto log = std::make_unique<TLogFile>();
        log->setClock([] { return QStringLiteral("T"); });
        log->setFileName(fileName);
        log->setAutoSave(true);
        return log;
    }
};

TEST(LogLineTest, ParsesTheLinesOfTheFile) {
    const auto E = TLogSeverity::Error;
    const auto W = TLogSeverity::Warning;
    const auto I = TLogSeverity::Information;
    const struct {
        const char* line;
        std::optional<TLogEntry> entry;
    } cases[] = {
        {"[1/2/26 10:00:00]Error>Exception X: m>",
         TLogEntry{"1/2/26 10:00:00", "Exception X: m", E, ""}},
        {"[t]Warning>title>description", TLogEntry{"t", "title", W, "description"}},
        // ">>" is one ">" of the title; the first lone ">" ends it.
        {"[t]Error>a >> b>>>c", TLogEntry{"t", "a > b>", E, "c"}},
        {"[t]Error>>>>", TLogEntry{"t", ">", E, ""}},
        // An unknown severity name is information.
        {"[t]Debug>old>", TLogEntry{"t", "old", I, ""}},
        // No ">" after the time: no name, and all the rest is the title.
        {"[t]only a title", TLogEntry{"t", "only a title", I, ""}},
        {"[t]Error>no end", TLogEntry{"t", "no end", E, ""}},
        {"text [t]Error>x>", TLogEntry{"t", "x", E, ""}},
        {"a continuation line", std::nullopt},
        {"[no closing bracket", std::nullopt},
        {"closing only]Error>x>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, entry] : cases)
        EXPECT_EQ(TLogFile::parseLine(QString::fromUtf8(line)), entry) << line;
}

TEST(LogLineTest, WritesTheTitleWithItsGreaterThanSignsDoubled) {
    EXPECT_EQ(TLogFile::lineOf({"t", "a > b >", TLogSeverity::Error, ""}), "[t]Error>a >> b >>>");
    EXPECT_EQ(TLogFile::lineOf({"t", "", TLogSeverity::Warning, "d"}), "[t]Warning>>d");
    EXPECT_EQ(TLogFile::lineOf({"t", "x", TLogSeverity::Information, ""}), "[t]Information>x>");
}

TEST_F(LogFileTest, KeepsItsEntriesInTheFileAndReadsThemBackAtTheNextStart) {
    openStore()->add(QStringList{"", "Exception E: a > b", "Exception E: first\nsecond", "é"});
    EXPECT_EQ(readFile(fileName), "[T]Error>>\r\n"
                                  "[T]Error>Exception E: a >> b>\r\n"
                                  "[T]Error>Exception E: first\nsecond>\r\n"
                                  "[T]Error>\xc3\xa9>\r\n");

    const auto next = openStore();
    QStringList titles;
    for (const TLogEntry& entry : next->entries())
        titles << entry.title;
    // The continuation of the broken line holds no "[...]" and is dropped.
    EXPECT_EQ(titles, (QStringList{"", "Exception E: a > b", "Exception E: first", "é"}));
}

TEST_F(LogFileTest, RewritesEntriesOfEarlierRunsInTheNormalForm) {
    writeFile(fileName, "[old]Debug>from an older version>\n"
                        "[old]Warning>kept>x\r\n"
                        "stray text\r\n");
    const auto log = openStore();
    ASSERT_EQ(log->entries().size(), 2);
    // Loading neither trims nor saves.
    EXPECT_EQ(readFile(fileName).left(5), "[old]");
    log->add(QStringLiteral("new"));
    EXPECT_EQ(readFile(fileName), "[old]Information>from an older version>\r\n"
                                  "[old]Warning>kept>x\r\n"
                                  "[T]Error>new>\r\n");
}

TEST_F(LogFileTest, EntriesAddedBeforeTheFileIsNamedGiveWayToAnExistingFile) {
    TLogFile log;
    log.add(QStringLiteral("early"));
    EXPECT_EQ(log.entries().size(), 1);
    log.setFileName(fileName);
    log.setAutoSave(true);
    EXPECT_EQ(log.entries().size(), 1) << "no file yet: kept";
    log.add(QStringLiteral("later"));
    EXPECT_TRUE(readFile(fileName).contains("early"));

    TLogFile next;
    next.add(QStringLiteral("lost"));
    next.setFileName(fileName);
    ASSERT_EQ(next.entries().size(), 2);
    EXPECT_EQ(next.entries()[0].title, "early");
}

TEST_F(LogFileTest, KeepsTheNewestEntriesWhoseLinesFirstReachTheLimit) {
    // Every line "[T]Error>12345678>" with CR LF is 20 characters.
    const struct {
        qsizetype limit;
        int added;
        int kept;
    } cases[] = {
        {100, 5, 5}, // the five lines reach the limit only with the oldest: nothing dropped
        {100, 6, 5}, // the newest five reach it: the oldest goes
        {81, 5, 5},
        {80, 5, 4},
        {1, 3, 1}, // the newest line alone passes the limit
        {TLogFile::DefaultSizeLimit, 50, 50},
    };
    for (const auto& [limit, added, kept] : cases) {
        QFile::remove(fileName);
        const auto log = openStore();
        log->setSizeLimit(limit);
        for (int index = 0; index < added; ++index)
            log->add(QStringLiteral("%1").arg(index, 8, 10, QLatin1Char('0')));
        ASSERT_EQ(log->entries().size(), kept) << limit << " " << added;
        EXPECT_EQ(log->entries().last().title.toInt(), added - 1);
        EXPECT_EQ(readFile(fileName).size(), 20 * kept) << limit << " " << added;
    }
    EXPECT_EQ(TLogFile().sizeLimit(), 1048576);
}

TEST_F(LogFileTest, AFileThatCannotBeWrittenLeavesTheEntriesAndWhatIsThere) {
    // A folder stands where the file should be.
    ASSERT_TRUE(QDir().mkpath(fileName));
    const auto log = openStore();
    log->add(QStringLiteral("kept in memory"));
    EXPECT_FALSE(log->save());
    EXPECT_EQ(log->entries().size(), 1);
    EXPECT_TRUE(QFileInfo(fileName).isDir());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 0)
        << "no temporary file left behind";
}

TEST_F(LogFileTest, ReadsOnlyTheLinesThatBeginInTheLastThreeBytesPerCharacterOfTheLimit) {
    // Four lines of 12 bytes; a limit of n characters reads at most the last 3n bytes
    // (what n characters can take in UTF-8), and a line cut by that start is left out.
    writeFile(fileName, "[t]Error>1>\n"
                        "[t]Error>2>\n"
                        "[t]Error>3>\n"
                        "[t]Error>4>\n");
    const struct {
        qsizetype limit;
        QStringList titles;
    } cases[] = {
        {3, {}},
        {4, {"4"}},
        {7, {"4"}},
        {8, {"3", "4"}},
        {9, {"3", "4"}},
        {16, {"1", "2", "3", "4"}},
        {TLogFile::DefaultSizeLimit, {"1", "2", "3", "4"}},
    };
    for (const auto& [limit, titles] : cases) {
        TLogFile log;
        log.setSizeLimit(limit);
        log.setFileName(fileName);
        EXPECT_EQ(titlesOf(log), titles) << limit;
    }
}

TEST_F(LogFileTest, AHugeFileIsReadOnlyAsFarAsTheTailThatTheLogCanHold) {
    // 400 MB that take no disk: a line at the head, a hole, and lines at the end.
    writeFile(fileName, "[head]Error>from long ago>\r\n");
    {
        QFile file(fileName);
        ASSERT_TRUE(file.resize(400LL * 1024 * 1024));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\r\n[t]Error>newer>\r\n[t]Error>newest>\r\n");
    }
    const qint64 before = bytesReadByThisProcess();
    TLogFile log;
    log.setFileName(fileName);
    const qint64 read = bytesReadByThisProcess() - before;
    EXPECT_EQ(titlesOf(log), (QStringList{"newer", "newest"}));
    ASSERT_GE(before, 0);
    EXPECT_LE(read, 3 * TLogFile::DefaultSizeLimit + 64 * 1024);
}

TEST_F(LogFileTest, AFifoAtTheLogsPlaceIsNeitherWaitedForNorRead) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);
    std::atomic<bool> named = false;
    TLogFile log;
    log.add(QStringLiteral("before"));
    std::thread start([&] {
        log.setFileName(fileName);
        named = true;
    });
    // A reader that waits for a writer is given one, with a line to read, so that a
    // start-up that waits ends (and shows what it read) instead of hanging the test.
    while (!named) {
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            const char line[] = "[t]Error>read from the fifo>\r\n";
            EXPECT_EQ(::write(fd, line, sizeof line - 1), ssize_t(sizeof line - 1));
            ::close(fd);
            break;
        }
        std::this_thread::yield();
    }
    start.join();
    EXPECT_EQ(titlesOf(log), QStringList{}) << "the list is emptied and nothing is read";
}

} // namespace
} // namespace diagnostics
