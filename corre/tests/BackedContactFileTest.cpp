// A vCard file kept in step with a store: written back whole with the former file kept
// as "<file>~" and the file's modes, and never over a file that changed on disk.
#include "BackedContactFile.h"
#include "VCard.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using twsp::contacts::BackedContactFile;

// Builds one card with CRLF line ends, the name as FN and as the family part of N. The fixture's
// first two cards share the name Ann, so finding Ann and Bob after removing the second one shows
// that only that card went.
QByteArray card(const char* uid, const char* name, const char* version = "3.0") {
    return QByteArray("BEGIN:VCARD\r\nVERSION:") + version + "\r\nUID:" + uid + "\r\nFN:" + name +
           "\r\nN:" + name + ";;;;\r\nEND:VCARD\r\n";
}

// The file is truncated first. ASSERT_TRUE in a void helper ends only the helper, not the test.
void write(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// A missing or unreadable file yields "(missing)" rather than empty bytes, so it never equals
// expected contents by accident.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Each test gets a fresh temporary folder, removed afterwards; phone.vcf exists only once a test
// writes it.
class BackedFile : public testing::Test {
protected:
    QTemporaryDir dir;
    // dir is declared before path, so it is constructed first and filePath has a folder to name.
    QString path = dir.filePath("phone.vcf");
    QByteArray original = card("a", "Ann") + card("b", "Ann") + card("c", "Bob");
};

TEST_F(BackedFile, WritesTheCardsLeftBackKeepingTheFormerFileAndItsModes) {
    write(path, original);
    // Owner read and write only, so the later check can tell these modes from the ones a new file
    // would get.
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(path, owner));
    BackedContactFile file(path);
    auto read = file.read();
    ASSERT_TRUE(read.fileError.isEmpty()) << read.fileError.toStdString();
    ASSERT_EQ(read.records.size(), 3);

    read.records.removeAt(1);
    EXPECT_EQ(file.writeBack(read.records), "");
    EXPECT_EQ(contents(file.backupPath()), original);
    const auto again = twsp::contacts::readVCards(contents(path));
    ASSERT_EQ(again.records.size(), 2);
    EXPECT_EQ(again.records[0].value("FullName"), "Ann");
    EXPECT_EQ(again.records[1].value("FullName"), "Bob");
    // Qt may also report the User bits when the current user owns the file; masking them off
    // leaves the owner bits to compare.
    for (const QString& each : {path, file.backupPath()})
        EXPECT_EQ(QFile::permissions(each) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  owner)
            << each.toStdString();

    // A second change: the backup is the file as it was just before it.
    const QByteArray before = contents(path);
    // A second write-back through the same object must succeed, so it checks against the file as
    // written last time, not as first read.
    read.records.removeAt(0);
    EXPECT_EQ(file.writeBack(read.records), "");
    EXPECT_EQ(contents(file.backupPath()), before);
    EXPECT_EQ(twsp::contacts::readVCards(contents(path)).records.size(), 1);
}

TEST_F(BackedFile, AFileChangedOnDiskMeanwhileIsNotOverwritten) {
    write(path, original);
    BackedContactFile file(path);
    auto read = file.read();
    ASSERT_EQ(read.records.size(), 3);
    // The file gains a card after it was read; the write-back must fail, keep these bytes and
    // leave no backup.
    const QByteArray theirs = original + card("d", "Dora");
    write(path, theirs);

    read.records.removeAt(1);
    const QString failure = file.writeBack(read.records);
    EXPECT_TRUE(failure.contains("changed on disk")) << failure.toStdString();
    EXPECT_EQ(contents(path), theirs);
    EXPECT_FALSE(QFile::exists(file.backupPath()));

    // Gone meanwhile: not made again either.
    ASSERT_TRUE(QFile::remove(path));
    // A file deleted since the read also refuses the write and is not created again.
    EXPECT_FALSE(file.writeBack(read.records).isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(BackedFile, AFileNotReadIsNeverWritten) {
    // Never existing, the file cannot be read, and even an empty list is then not written, so
    // nothing is created.
    BackedContactFile missing(path);
    EXPECT_FALSE(missing.read().fileError.isEmpty());
    EXPECT_FALSE(missing.writeBack({}).isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    // Text with no card sets fileError on read, so the later write-back is refused and the text
    // stays as it was.
    write(path, "no cards here\r\n");
    BackedContactFile notVCard(path);
    EXPECT_FALSE(notVCard.read().fileError.isEmpty());
    EXPECT_FALSE(notVCard.writeBack({}).isEmpty());
    EXPECT_EQ(contents(path), "no cards here\r\n");
}

// Both cards are 4.0; after a write-back the file must still say VERSION:4.0, not the 3.0 that
// writeVCards uses by default.
TEST_F(BackedFile, AVersion4FileStaysVersion4) {
    write(path, card("a", "Ann", "4.0") + card("b", "Bob", "4.0"));
    BackedContactFile file(path);
    auto read = file.read();
    ASSERT_EQ(read.records.size(), 2);
    read.records.removeLast();
    EXPECT_EQ(file.writeBack(read.records), "");
    EXPECT_TRUE(contents(path).contains("VERSION:4.0")) << contents(path).toStdString();
}

} // namespace
