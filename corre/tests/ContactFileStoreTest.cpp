// A store that stands for a vCard file: read on opening, written back whole after each
// change that a removal makes (each method's changes), with the former file kept as
// "<file>~"; a file changed on disk meanwhile is never overwritten and the change is
// refused.
#include "StoreTestSupport.h"
#include "VCard.h"
#include "corre/Profile.h"
#include "corre/Session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using storetest::subfolder;
using storetest::what;

QByteArray card(const char* uid, const char* first, const char* more = "") {
    return QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + uid + "\r\nN:Lee;" + first +
           ";;;\r\nFN:" + first + " Lee\r\n" + more + "END:VCARD\r\n";
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void write(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// The first names of the file's cards, in order.
QStringList firstNames(const QString& path) {
    QStringList names;
    for (const auto& record : twsp::contacts::readVCards(contents(path)).records)
        names << record.value("FirstName") + (record.value("CompanyName").isEmpty()
                                                  ? QString()
                                                  : "@" + record.value("CompanyName"));
    return names;
}

class ContactFileStore : public testing::Test {
public:
    void SetUp() override { open(dir.path()); }
    // The file "phone.vcf" in `folder`, opened as a store of a profile there.
    void open(const QString& folder) {
        store.reset();
        session.reset();
        QDir().mkpath(folder);
        vcf = folder + "/phone.vcf";
        write(vcf, original);
        session = corre::createSession(folder + "/profile");
        session->logon();
        store = session->addStore("phone.vcf", corre::kContactFileStoreKind, vcf);
        ASSERT_TRUE(store);
    }
    std::unique_ptr<outlook::Folder> contacts() {
        auto root = store->rootFolder();
        return subfolder(*root, "Contacts");
    }
    // The folder's item whose first name is `first`.
    std::unique_ptr<outlook::Item> item(const QString& first) {
        auto items = contacts()->items();
        for (int i = 1; i <= items->count(); ++i) {
            auto it = items->item(i);
            if (it->property("FirstName").toDisplayText() == first)
                return it;
        }
        ADD_FAILURE() << "no item " << first.toStdString();
        return nullptr;
    }

    QTemporaryDir dir;
    QString vcf;
    QByteArray original = card("a", "Ann") + card("b", "Bob") + card("c", "Cy");
    std::unique_ptr<outlook::Session> session;
    std::unique_ptr<outlook::Store> store;
};

TEST_F(ContactFileStore, OpensTheFilesCardsAsAContactsFolderAndLeavesTheFileAlone) {
    EXPECT_EQ(store->kind(), corre::kContactFileStoreKind);
    auto folder = contacts();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->defaultItemType(), outlook::ContactItem);
    EXPECT_EQ(folder->items()->count(), 3);
    EXPECT_EQ(contents(vcf), original);
    EXPECT_FALSE(QFile::exists(vcf + "~"));

    // Opened again in a later session, the file is read anew.
    write(vcf, original + card("d", "Dee"));
    store.reset();
    session = corre::createSession(dir.path() + "/profile");
    session->logon();
    store = session->stores()->item(2);
    EXPECT_EQ(contacts()->items()->count(), 4);
}

// What each removal method does to an item, and the file after it.
TEST_F(ContactFileStore, EachRemovalMethodsChangeIsWrittenBackWithTheFormerFileKept) {
    struct Case {
        const char* method;
        std::function<void(ContactFileStore&)> change;
        QStringList cardsLeft;
    };
    const Case cases[] = {
        {"delete", [](ContactFileStore& t) { t.item("Bob")->remove(outlook::RemoveToDeletedItems); },
         {"Ann", "Cy"}},
        {"move to another store",
         [](ContactFileStore& t) {
             auto personal = t.session->stores()->item(1);
             auto target = personal->rootFolder()->folders()->add("Moved", outlook::ContactItem);
             t.item("Bob")->move(*target);
             EXPECT_EQ(target->items()->count(), 1);
         },
         {"Ann", "Cy"}},
        {"prefix",
         [](ContactFileStore& t) {
             auto bob = t.item("Bob");
             bob->setSubject("***DUPLICATE***" + bob->subject());
             bob->save();
             EXPECT_TRUE(contents(t.vcf).contains("***DUPLICATE***Bob Lee"));
         },
         {"Ann", "Bob", "Cy"}},
        {"merge (save the kept item, then delete the duplicate)",
         [](ContactFileStore& t) {
             auto ann = t.item("Ann");
             ann->setProperty("CompanyName", QStringLiteral("Corvane"));
             ann->save();
             t.item("Bob")->remove(outlook::RemoveToDeletedItems);
         },
         {"Ann@Corvane", "Cy"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        ASSERT_NO_FATAL_FAILURE(open(dir.filePath(QString::number(++n))));
        ASSERT_TRUE(contacts());
        c.change(*this);
        EXPECT_EQ(firstNames(vcf), c.cardsLeft);
        // The file as it was before the last write: all three cards.
        EXPECT_EQ(twsp::contacts::readVCards(contents(vcf + "~")).records.size(), 3);
    }
}

TEST_F(ContactFileStore, AFileChangedOnDiskIsNotOverwrittenAndTheChangeIsRefused) {
    ASSERT_TRUE(contacts());
    const QByteArray theirs = original + card("d", "Dee");
    write(vcf, theirs);
    auto bob = item("Bob");
    EXPECT_THAT(what([&] { bob->remove(outlook::RemoveToDeletedItems); }),
                testing::HasSubstr("changed on disk"));
    EXPECT_EQ(contents(vcf), theirs);
    EXPECT_FALSE(QFile::exists(vcf + "~"));
    EXPECT_EQ(contacts()->items()->count(), 3); // the item stayed where it was

    auto personal = session->stores()->item(1);
    auto target = personal->rootFolder()->folders()->add("Moved", outlook::ContactItem);
    EXPECT_THAT(what([&] { item("Cy")->move(*target); }), testing::HasSubstr("changed on disk"));
    EXPECT_EQ(target->items()->count(), 0); // the copy was taken back
    EXPECT_EQ(contents(vcf), theirs);
}

TEST(ContactFileStoreAdding, AMissingFileIsRefused) {
    QTemporaryDir dir;
    auto session = corre::createSession(dir.filePath("profile"));
    session->logon();
    EXPECT_THAT(what([&] {
                    session->addStore("gone.vcf", corre::kContactFileStoreKind,
                                      dir.filePath("gone.vcf"));
                }),
                testing::HasSubstr("there is no contact file"));
    EXPECT_EQ(session->stores()->count(), 1);
}

} // namespace
