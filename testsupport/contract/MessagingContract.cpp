/*
 * Implements the fixture helpers and the contract tests that every messaging backend must pass.
 * SetUp gets a backend from the parameter's make function and opens a session on it. The helpers
 * find stores and folders by name through that session, failing the test and throwing when one is
 * missing. contact adds a contact through the backend and then reopens it through the session, so
 * each test acts on what the session returns. The tests cover opening by entry ID, the contact
 * fields the search reads, saving, deleting, moving within and across stores, kept-apart pairs,
 * HTML export and contents-table queries.
 */
#include "testsupport/contract/MessagingContract.h"

#include "search/EmptyFieldCount.h"
#include "search/FieldList.h"

#include <QDate>
#include <QFile>
#include <QThread>
#include <algorithm>

using namespace outlook;

namespace contract {

// Lets gtest print the parameter by its name rather than as raw bytes.
void PrintTo(const BackendMaker& maker, std::ostream* out) {
    *out << maker.name;
}

// Names each instantiated test after its backend.
std::string backendName(const testing::TestParamInfo<BackendMaker>& info) {
    return info.param.name;
}

void MessagingContract::SetUp() {
    // Each test makes its own backend and opens one session on it, and a test may later replace
    // session with a fresh one on the same backend.
    backend = GetParam().make();
    session = backend->openSession();
}

std::unique_ptr<Store> MessagingContract::store(const QString& name) {
    auto stores = session->stores();
    // Store positions run from 1 to count.
    for (int i = 1; i <= stores->count(); ++i) {
        auto s = stores->item(i);
        if (s->name() == name)
            return s;
    }
    // ADD_FAILURE puts the cause in the report, and the throw stops the test, because callers use
    // the result at once.
    ADD_FAILURE() << "no store " << name.toStdString();
    throw Error(QStringLiteral("no store %1").arg(name));
}

std::unique_ptr<Folder> MessagingContract::folder(const QString& storeName, const QString& name) {
    auto folders = store(storeName)->rootFolder()->folders();
    // Walks only the direct subfolders of the top folder, until getNext gives null.
    for (auto f = folders->getFirst(); f; f = folders->getNext())
        if (f->name() == name)
            return f;
    ADD_FAILURE() << "no folder " << name.toStdString() << " in " << storeName.toStdString();
    throw Error(QStringLiteral("no folder %1").arg(name));
}

int MessagingContract::itemCount(const QString& storeName, const QString& folderName) {
    return folder(storeName, folderName)->items()->count();
}

std::unique_ptr<Item> MessagingContract::contact(const Properties& properties) {
    auto contacts = folder(QStringLiteral("Personal Folders"), QStringLiteral("Contacts"));
    // The contact is made the backend's own way, and reopening it checks that the session finds
    // it.
    const QString entryId = backend->addContact(*contacts, properties);
    return session->openItem(entryId, contacts->storeId());
}

namespace {

const QString kPersonal = QStringLiteral("Personal Folders");
const QString kArchive = QStringLiteral("Archive");

// Today in Outlook's days since 30 December 1899.
double today() {
    // On 1 January 1900 this gives 2; it counts days the same way as the days field of the
    // DateTime values it is compared with.
    return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

} // namespace

TEST_P(MessagingContract, AnItemOpensByItsEntryIdWithItsOwnOrAnEmptyStoreId) {
    auto contacts = folder(kPersonal, "Contacts");
    const QString id = backend->addContact(*contacts, {{"FirstName", "Ann"}});
    const QString storeId = contacts->storeId();
    const QString archiveId = store(kArchive)->entryId();
    ASSERT_FALSE(id.isEmpty());
    // The wrong-store case below only means something if the two store IDs differ.
    ASSERT_NE(storeId, archiveId);

    struct Case {
        const char* what;
        QString entryId;
        QString storeId;
        bool opens;
    };
    // An empty store ID lets the entry ID alone find the item, while a mismatching store ID, a
    // folder's ID or an empty entry ID must throw.
    const Case cases[] = {
        {"its own store", id, storeId, true},
        {"the empty store ID", id, QString(), true},
        {"another store's ID", id, archiveId, false},
        {"a folder's entry ID", contacts->entryId(), storeId, false},
        {"the empty entry ID", QString(), storeId, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.opens) {
            EXPECT_THROW(session->openItem(c.entryId, c.storeId), Error);
            continue;
        }
        auto item = session->openItem(c.entryId, c.storeId);
        // Whichever store ID opened it, the item reports its own store, and its EntryID property
        // agrees with entryId().
        EXPECT_EQ(item->entryId(), id);
        EXPECT_EQ(item->storeId(), storeId);
        EXPECT_EQ(item->property("EntryID").text(), id);
        EXPECT_EQ(item->property("FirstName").text(), "Ann");
        EXPECT_EQ(item->parent()->name(), "Contacts");
    }
}

// The search reads these from every contact; a name one implementation does not
// know would end keys and counts early there and nowhere else.
TEST_P(MessagingContract, EveryContactFieldTheSearchReadsIsKnownAndUnsetTextReadsEmpty) {
    auto item = contact({{"FirstName", "Ann"}});
    EXPECT_EQ(item->messageClass(), "IPM.Contact");
    EXPECT_EQ(item->itemType(), ContactItem);
    // Gathers both the search's contact-field properties and the empty-field table for contacts,
    // skipping blank table entries.
    QStringList names;
    for (const twsp::ContactField& field : twsp::contactFields())
        names << QString::fromLatin1(field.property);
    for (const QString& name : twsp::emptyFieldTableFor(QStringLiteral("IPM.Contact")))
        if (!name.isEmpty())
            names << name;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        Value value;
        ASSERT_NO_THROW(value = item->property(name));
        // Only FirstName was set, so every other text field must read empty rather than throw or
        // hold some default text.
        if (value.kind() == Value::Kind::Text && name != u"FirstName") {
            EXPECT_EQ(value.text(), "");
        }
    }
    EXPECT_EQ(item->property("Attachments").attachments().count(), 0);
    // The unset defaults: Importance reads 1, there are no attachments, and the item is not
    // unread.
    EXPECT_EQ(item->property("Importance").integer(), 1);
    EXPECT_FALSE(item->property("UnRead").boolean());

    // Names from other item kinds, such as mail's To, an appointment's Location and a task's
    // Owner, must be unknown on a contact for reading and writing alike.
    for (const char* unknown : {"NoSuchThing", "To", "Location", "Owner"}) {
        SCOPED_TRACE(unknown);
        EXPECT_THROW(item->property(unknown), Error);
        EXPECT_THROW(item->setProperty(unknown, "x"), Error);
    }
}

TEST_P(MessagingContract, WrittenValuesReadBackAfterASaveInAnotherSession) {
    struct Case {
        const char* name;
        Value value;
    };
    // Blank and empty texts, CRLF line breaks, a 300-character subject, an integer and a boolean
    // must all come back unchanged.
    const Case cases[] = {
        {"FirstName", "Ann"},
        {"LastName", " "}, // a blank is a value, not an empty field
        {"Email1Address", "\t"},
        {"CompanyName", ""},
        {"Body", "line one\r\nline two"},
        {"Subject", QString(300, u'x')},
        {"Importance", qint64(2)},
        {"UnRead", true},
    };
    // CompanyName starts out set, so that writing an empty text is seen to replace it.
    auto item = contact({{"CompanyName", "Before Ltd"}});
    for (const Case& c : cases)
        item->setProperty(c.name, c.value);
    item->save();

    // Reading through a second session checks that the save reached the backend's shared data.
    auto again = backend->openSession()->openItem(item->entryId(), item->storeId());
    for (const Case& c : cases)
        EXPECT_EQ(again->property(c.name), c.value) << c.name;
}

// Marking a duplicate changes its subject and saves it.
TEST_P(MessagingContract, ASavedSubjectChangeStaysAndStampsTheModificationTime) {
    auto item = contact({{"FirstName", "Ann"}, {"LastName", "Lee"}, {"Subject", "Ann Lee"}});
    const DateTime created = item->creationTime();
    const DateTime before = item->lastModificationTime();
    QThread::msleep(5); // times are kept to the millisecond
    item->setSubject("Dup: Ann Lee");
    item->save();
    const DateTime modified = item->lastModificationTime();
    // Every save must move the modification time forward; the 5 ms sleep is about 5.8e-8 days, so
    // the new time differs from the one stamped when the contact was made.
    EXPECT_GT(modified.days, before.days);
    // The stamp must fall between yesterday and two days ahead, counted the way today() counts.
    EXPECT_GE(modified.days, today() - 1);
    EXPECT_LT(modified.days, today() + 2);
    // Saving must leave the creation time as it was.
    EXPECT_EQ(item->creationTime(), created);

    auto again = backend->openSession()->openItem(item->entryId(), {});
    EXPECT_EQ(again->subject(), "Dup: Ann Lee");
    EXPECT_EQ(again->property("Subject").text(), "Dup: Ann Lee");
    EXPECT_EQ(again->property("LastName").text(), "Lee");
    EXPECT_EQ(again->lastModificationTime(), modified);
}

TEST_P(MessagingContract, DeleteMovesToDeletedItemsThenDeletesForGood) {
    auto item = contact({{"FirstName", "Ann"}, {"LastName", "Smith"}});
    const QString entryId = item->entryId();
    EXPECT_EQ(itemCount(kPersonal, "Contacts"), 1);
    // 7 is neither delete flag, so remove must refuse it and the item must stay.
    EXPECT_THROW(item->remove(7), Error);

    item->remove(RemoveToDeletedItems);
    EXPECT_EQ(itemCount(kPersonal, "Contacts"), 0);
    auto deleted = store(kPersonal)->deletedItemsFolder();
    EXPECT_EQ(deleted->name(), "Deleted Items");
    ASSERT_EQ(deleted->items()->count(), 1);
    // In the bin the item keeps its entry ID and still opens by it.
    auto inBin = session->openItem(entryId, {});
    EXPECT_EQ(inBin->parent()->name(), "Deleted Items");
    EXPECT_EQ(inBin->property("FirstName").text(), "Ann");

    // Already in "Deleted Items": gone for good.
    inBin->remove(RemoveToDeletedItems);
    EXPECT_EQ(deleted->items()->count(), 0);
    // After the second removal its entry ID opens nothing.
    EXPECT_THROW(session->openItem(entryId, {}), Error);

    auto other = contact({{"FirstName", "Bob"}, {"LastName", "Jones"}});
    const QString otherId = other->entryId();
    // RemovePermanently skips the bin, so Deleted Items stays empty.
    other->remove(RemovePermanently);
    EXPECT_THROW(session->openItem(otherId, {}), Error);
    EXPECT_EQ(itemCount(kPersonal, "Contacts"), 0);
    EXPECT_EQ(deleted->items()->count(), 0);
    // The object of a permanently removed item must refuse to save.
    EXPECT_THROW(other->save(), Error);
}

TEST_P(MessagingContract, MoveKeepsTheEntryIdWithinAStoreAndCopiesAcrossStores) {
    auto item = contact({{"FirstName", "Ann"}, {"LastName", "Smith"}});
    // The attachment is added before the cross-store move to check that the copy carries it.
    item->attachments()->add("card.txt", "data");
    item->save();
    const QString entryId = item->entryId();
    auto friends = store(kPersonal)->rootFolder()->folders()->add("Friends", ContactItem);
    // Within one store a move keeps the entry ID and only changes the folder.
    auto moved = item->move(*friends);
    EXPECT_EQ(moved->entryId(), entryId);
    EXPECT_EQ(session->openItem(entryId, {})->parent()->name(), "Friends");
    EXPECT_EQ(itemCount(kPersonal, "Contacts"), 0);

    auto archive = store(kArchive);
    auto target = folder(kArchive, "Contacts");
    // Across stores the item gets a new entry ID in the target store and the old ID stops opening
    // anything, while its properties, attachments and creation time go with it.
    auto copied = moved->move(*target);
    EXPECT_NE(copied->entryId(), entryId);
    EXPECT_EQ(copied->storeId(), archive->entryId());
    EXPECT_THROW(session->openItem(entryId, {}), Error);
    auto there = session->openItem(copied->entryId(), archive->entryId());
    EXPECT_EQ(there->property("FirstName").text(), "Ann");
    EXPECT_EQ(there->attachments()->data(1), "data");
    EXPECT_EQ(there->creationTime(), item->creationTime());
    EXPECT_EQ(target->items()->count(), 1);
    EXPECT_EQ(friends->items()->count(), 0);
}

namespace {
// The pairs with each one's smaller entry ID first, sorted: the order is no one's promise.
std::vector<std::pair<QString, QString>> unordered(const std::vector<outlook::ItemPair>& pairs) {
    std::vector<std::pair<QString, QString>> out;
    for (const outlook::ItemPair& p : pairs)
        out.emplace_back(std::min(p.first, p.second), std::max(p.first, p.second));
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

TEST_P(MessagingContract, PairsKeptApartStayWithTheItemsAcrossSessionsAndMoves) {
    const QString a = contact({{"FirstName", "Ann"}})->entryId();
    const QString b = contact({{"FirstName", "Ann"}})->entryId();
    const QString c = contact({{"FirstName", "Ann"}})->entryId();
    // A store starts with no kept pairs.
    EXPECT_TRUE(store(kPersonal)->keptApart().empty());

    // {c, a} is compared as (a, c), and the call that follows with {b, a} must add nothing new.
    store(kPersonal)->keepApart({{a, b}, {c, a}});
    // Again, the other way round: still one pair.
    store(kPersonal)->keepApart({{b, a}});
    const auto expected = unordered({{a, b}, {a, c}});
    EXPECT_EQ(unordered(store(kPersonal)->keptApart()), expected);

    // An item of another store (or no item) records nothing of the whole change.
    const QString elsewhere = backend->addContact(*folder(kArchive, "Contacts"), {});
    // (b, c) is valid on its own, yet it must not be kept, because (a, elsewhere) makes the whole
    // call throw.
    EXPECT_THROW(store(kPersonal)->keepApart({{b, c}, {a, elsewhere}}), Error);
    EXPECT_EQ(unordered(store(kPersonal)->keptApart()), expected);
    EXPECT_TRUE(store(kArchive)->keptApart().empty());

    auto friends = store(kPersonal)->rootFolder()->folders()->add("Friends", ContactItem);
    // A move inside the store keeps a's entry ID, so its pairs stay valid, and a fresh session
    // must still read them.
    session->openItem(a, {})->move(*friends);
    session = backend->openSession();
    EXPECT_EQ(unordered(store(kPersonal)->keptApart()), expected);

    // Forgetting c drops the one pair that names it, (a, c), and returns 1.
    EXPECT_EQ(store(kPersonal)->forgetKeptApart({c}), 1);
    EXPECT_EQ(unordered(store(kPersonal)->keptApart()), unordered({{a, b}}));
    // Both IDs of the last pair are given, yet it is a single pair and counts once.
    EXPECT_EQ(store(kPersonal)->forgetKeptApart({b, a}), 1);
    EXPECT_TRUE(store(kPersonal)->keptApart().empty());
}

// The preview shows what "save as" writes; values must not become markup there.
TEST_P(MessagingContract, SaveAsHtmlWritesEveryValueEscaped) {
    auto item = contact({{"FirstName", "<script>alert('x')</script>"},
                         {"LastName", "O'Brien & \"Sons\""},
                         {"Subject", "Ann <b>Smith</b>"}});
    // The file goes into the backend's scratch folder and is read back raw as UTF-8.
    const QString path = backend->scratchFolder() + "/item.html";
    item->saveAs(path, SaveAsHtml);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
    // Apostrophes must be escaped as &#39; as well, not only <, >, & and double quotes.
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"));
    EXPECT_TRUE(html.contains("O&#39;Brien &amp; &quot;Sons&quot;"));
    EXPECT_TRUE(html.contains("Ann &lt;b&gt;Smith&lt;/b&gt;"));
    EXPECT_FALSE(html.contains("<script", Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains("<b>"));
    // 0 is not the HTML format, so saveAs must refuse it.
    EXPECT_THROW(item->saveAs(backend->scratchFolder() + "/item.txt", 0), Error);
}

// The fast search reads these tables; the long-term entry-ID column is found by its
// name as the query wrote it.
TEST_P(MessagingContract, ContentsTableQueryGivesTheFirst255CharactersOfText) {
    // A 300-character first name is longer than the 255 characters a contents table keeps.
    const QString longName(300, u'a');
    auto item = contact({{"FirstName", longName}, {"LastName", "Lee"}});
    auto contacts = folder(kPersonal, "Contacts");
    // The column is written in quotes, and the result must name it exactly so, quotes included.
    const QString longTermColumn =
        QStringLiteral("\"http://schemas.microsoft.com/mapi/proptag/0x66700102\"");
    auto rows = contacts->items()->executeQuery("SELECT FirstName,LastName,EntryID," +
                                                longTermColumn + " from Folder");
    EXPECT_EQ(rows->columnNames(),
              QStringList({"FirstName", "LastName", "EntryID", longTermColumn}));
    EXPECT_EQ(rows->rowCount(), 1);
    ASSERT_TRUE(rows->next());
    // Only the first 255 characters come back.
    EXPECT_EQ(rows->value(0).text(), longName.left(255));
    EXPECT_EQ(rows->value(1).text(), "Lee");
    EXPECT_EQ(rows->value(2).text(), item->entryId());
    // The long-term column reads the same entry ID as EntryID.
    EXPECT_EQ(rows->value(3).text(), item->entryId());
    EXPECT_FALSE(rows->next());
    // An unknown column fails the whole query.
    EXPECT_THROW(contacts->items()->executeQuery("SELECT NoSuchColumn from Folder"), Error);
}

} // namespace contract
