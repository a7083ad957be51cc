// "twsp-store find" against the search as the window runs it, on a generated store.
#include "Command.h"
#include "ContactItems.h"
#include "DuplicateSearch.h"
#include "SampleContacts.h"
#include "StoreAccess.h"
#include "corre/Session.h"
#include "foldertree/VirtualTree.h"
#include "results/ResultsTree.h"
#include "search/FolderTreeWalk.h"
#include "search/SearchRun.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace twsp;
namespace tool = twsp::storetool;

namespace {

// Runs "twsp-store find" on the profile; its output.
QByteArray runFind(const QString& profile, const QStringList& options) {
    QByteArray output, errors;
    QTextStream out(&output), err(&errors);
    tool::CommandContext context{profile, out, err};
    // Each call builds a fresh set of commands and runs the one named "find". A non-OK exit code
    // fails the test and prints what was written to errors.
    for (auto& command : tool::makeCommands()) {
        if (command->name() == "find") {
            const int code =
                command->run(context, tool::parseArguments(options, command->options()));
            EXPECT_EQ(code, tool::ExitOk) << errors.toStdString();
        }
    }
    // The stream buffers its writes, so it is flushed to make the byte array hold the whole
    // output.
    out.flush();
    return output;
}

class FindCommandTest : public testing::Test {
protected:
    // The store is built once and shared by every test in the suite. It lives in a static
    // directory that TearDownTestSuite deletes.
    static void SetUpTestSuite() {
        profile = new QTemporaryDir;
        auto session = corre::createSession(profile->path());
        session->logon();
        auto store = tool::createStore(*session, "Sample Contacts", 2);
        auto folder = tool::createFolder(*store, "Contacts", tool::FolderCreation{});
        auto other = tool::createFolder(*store, "Contacts/More", tool::FolderCreation{});
        tool::SampleOptions options;
        options.contacts = 400;
        // The generator plans a quarter of the 400 contacts as duplicates.
        options.duplicateShare = 0.25;
        options.seed = 7;
        tool::SampleContacts generator(options);
        tool::writeContacts(*store, *folder,
                            [&](contacts::ContactRecord& r) { return generator.next(r); });
        options.contacts = 100;
        // The subfolder therefore holds copies of contacts also found in the parent folder, so
        // groups can span both folders.
        options.seed = 7; // the same first contacts again, in the subfolder
        tool::SampleContacts again(options);
        tool::writeContacts(*store, *other,
                            [&](contacts::ContactRecord& r) { return again.next(r); });
    }
    static void TearDownTestSuite() {
        delete profile;
        profile = nullptr;
    }

    // The groups as "entry ID [x] entry ID [ ] ..." lines.
    static QStringList fromJson(const QByteArray& json) {
        // Missing keys read as empty strings and false, so a malformed document still yields lines
        // to compare.
        QStringList lines;
        const QJsonArray groups = QJsonDocument::fromJson(json).object().value("groups").toArray();
        for (const auto& g : groups) {
            QString line = g.toObject().value("entryId").toString() + ":";
            for (const auto& i : g.toObject().value("items").toArray())
                line += " " + i.toObject().value("entryId").toString() +
                        (i.toObject().value("ticked").toBool() ? " [x]" : " [ ]");
            lines << line;
        }
        return lines;
    }

    static QStringList fromTree(const ResultsTree& results) {
        // Uses the same line format as fromJson, so the window's tree and find's JSON compare line
        // for line, group order included.
        QStringList lines;
        const foldertree::TreeNode* root = results.tree().root();
        for (int g = 0; g < root->childCount(); ++g) {
            const foldertree::TreeNode* group = root->child(g);
            QString line = group->data.EntryID + ":";
            for (int i = 0; i < group->childCount(); ++i)
                line += " " + group->child(i)->data.EntryID +
                        (group->child(i)->isChecked() ? " [x]" : " [ ]");
            lines << line;
        }
        return lines;
    }

    QByteArray find(const QStringList& options) { return runFind(profile->path(), options); }

    // The window's way: the folder tree with the folders ticked, walked in tree order.
    QStringList windowSearch(const FixedSearchSettings& settings) {
        // Each call opens its own session on the shared profile. Only the two folder nodes are
        // tri-state and checked; the store node is not.
        auto session = corre::createSession(profile->path());
        session->logon();
        auto store = tool::findStore(*session, "Sample Contacts");
        foldertree::VirtualTree folders;
        foldertree::TreeNode* storeNode = folders.addChild(nullptr);
        storeNode->data.EntryID = store->entryId();
        for (const char* path : {"Contacts", "Contacts/More"}) {
            auto folder = tool::findFolder(*store, path);
            foldertree::TreeNode* node = folders.addChild(storeNode);
            node->data.EntryID = folder->entryId();
            node->data.StoreID = folder->storeId();
            folders.setCheckType(node, foldertree::CheckType::TriState);
            folders.setCheckState(node, foldertree::CheckState::Checked);
        }
        FolderTreeWalk walk(folders);
        ResultsTree results;
        // The rule source reads settings.rule when the results ask for it. It captures settings by
        // reference, which stays valid for the run.
        results.setMarkRuleSource([&settings] { return settings.rule; });
        SearchLists lists;
        NoRunView view;
        bool cancel = false;
        // The callback keeps the event loop turning during the run. cancel stays false, so the
        // search runs to the end.
        SearchRun({*session, walk, results, lists.originals, lists.tableFields, settings, view,
                   [] { QCoreApplication::processEvents(); }, cancel})
            .run();
        return fromTree(results);
    }

    static QTemporaryDir* profile;
};

QTemporaryDir* FindCommandTest::profile = nullptr;

TEST_F(FindCommandTest, FindsTheSameGroupsAsTheWindow) {
    struct Case {
        QStringList options;
        FixedSearchSettings settings;
    };
    // Default settings are what find uses when no options are given.
    FixedSearchSettings detailed;
    FixedSearchSettings fast;
    fast.mode = SearchMode::Fast;
    FixedSearchSettings sameFolderByEmpty;
    sameFolderByEmpty.sameFolder = true;
    sameFolderByEmpty.rule = MarkRule::MoreEmptyFields;
    FixedSearchSettings names;
    // Only bit 19 is set, matching "--fields FullName". Smallest pairs with "--rule 2", and
    // MoreEmptyFields with "--rule 6".
    names.fields.reset();
    names.fields.set(19); // Full Name
    names.rule = MarkRule::Smallest;
    const Case cases[] = {
        {{}, detailed},
        {{"--mode", "fast"}, fast},
        {{"--same-folder", "--rule", "6"}, sameFolderByEmpty},
        {{"--fields", "FullName", "--rule", "2"}, names},
    };
    for (const Case& c : cases) {
        // --folder takes several paths in a row, here both folders the window ticks.
        const QStringList options =
            QStringList{"--store",       "Sample Contacts", "--folder", "Contacts",
                        "Contacts/More", "--format",        "json"} +
            c.options;
        const QStringList window = windowSearch(c.settings);
        // Checking for a non-empty result keeps the next comparison from passing on two empty
        // lists.
        EXPECT_FALSE(window.isEmpty()) << c.options.join(' ').toStdString();
        EXPECT_EQ(fromJson(find(options)), window) << c.options.join(' ').toStdString();
    }
}

TEST_F(FindCommandTest, TextFormatEndsWithTheClosingCount) {
    // --fields also takes field numbers separated by commas.
    const QString text = QString::fromUtf8(
        find({"--store", "Sample Contacts", "--folder", "Contacts", "--fields", "1,2,3"}));
    // The C++ literal here is the text \\Sample Contacts\Contacts, the folder path.
    EXPECT_TRUE(text.contains("\\\\Sample Contacts\\Contacts"));
    // Each ticked item's line starts with two spaces and "[x] ".
    EXPECT_TRUE(text.contains("  [x] "));
    EXPECT_TRUE(text.trimmed().endsWith("original items found.")) << text.toStdString();
}

TEST_F(FindCommandTest, BadOptionsAreUsageErrors) {
    QByteArray output, errors;
    QTextStream out(&output), err(&errors);
    tool::CommandContext context{profile->path(), out, err};
    auto commands = tool::makeCommands();
    auto it = std::find_if(commands.begin(), commands.end(),
                           [](const auto& c) { return c->name() == "find"; });
    ASSERT_NE(it, commands.end());
    auto& command = **it;
    // Each list must throw a usage error: an unknown field, an unknown mode, rule 8, an unknown
    // format, and a missing --folder.
    const QStringList bad[] = {
        {"--store", "Sample Contacts", "--folder", "Contacts", "--fields", "Nonsense"},
        {"--store", "Sample Contacts", "--folder", "Contacts", "--mode", "quick"},
        {"--store", "Sample Contacts", "--folder", "Contacts", "--rule", "8"},
        {"--store", "Sample Contacts", "--folder", "Contacts", "--format", "xml"},
        {"--store", "Sample Contacts"},
    };
    // run has to throw; returning normally records a failure.
    for (const QStringList& args : bad) {
        try {
            command.run(context, tool::parseArguments(args, command.options()));
            ADD_FAILURE() << args.join(' ').toStdString();
        } catch (const tool::ToolError& e) {
            EXPECT_EQ(e.code(), tool::ExitUsage) << args.join(' ').toStdString();
        }
    }
    // A folder that does not exist is not a usage error; it gives ExitNotFound instead.
    try {
        command.run(context,
                    tool::parseArguments({"--store", "Sample Contacts", "--folder", "Nope"},
                                         command.options()));
        ADD_FAILURE();
    } catch (const tool::ToolError& e) {
        EXPECT_EQ(e.code(), tool::ExitNotFound);
    }
}

// "fields" lists what --fields takes, and an unknown name points to it.
TEST_F(FindCommandTest, FieldsListsTheComparisonFieldsThatFieldsTakes) {
    QByteArray output, errors;
    QTextStream out(&output), err(&errors);
    tool::CommandContext context{profile->path(), out, err};
    auto commands = tool::makeCommands();
    const auto command = [&](const QString& name) -> tool::Command& {
        auto it = std::find_if(commands.begin(), commands.end(),
                               [&](const auto& c) { return c->name() == name; });
        EXPECT_NE(it, commands.end()) << name.toStdString();
        return **it;
    };
    // The fields command takes no options and writes one line per comparison field.
    ASSERT_EQ(command("fields").run(context, {}), tool::ExitOk);
    out.flush();
    const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), ContactFieldCount);
    for (int p = 0; p < ContactFieldCount; ++p) {
        // simplified() collapses runs of spaces, so a line splits into its number, its property
        // name and then the label words.
        const QStringList cells = lines[p].simplified().split(' ');
        ASSERT_GE(cells.size(), 3) << lines[p].toStdString();
        EXPECT_EQ(cells[0], QString::number(p + 1));
        EXPECT_EQ(cells[1], QLatin1String(contactFields()[size_t(p)].property));
        // Only the first DefaultFieldCount lines end with "(default)".
        EXPECT_EQ(lines[p].endsWith("(default)"), p < DefaultFieldCount) << lines[p].toStdString();
    }

    tool::Command& find = command("find");
    try {
        find.run(context, tool::parseArguments({"--store", "Sample Contacts", "--folder", "Contacts",
                                                "--fields", "Nonsense"},
                                               find.options()));
        ADD_FAILURE();
    } catch (const tool::ToolError& e) {
        // The error message for an unknown field name points the user to the fields command.
        EXPECT_TRUE(e.message().contains("twsp-store fields")) << e.message().toStdString();
    }
}

} // namespace

// Generated contacts differ only where the generator plans a duplicate, so that the
// sample profile and the benchmark stores hold the share of duplicates they announce at
// any size. Ten thousand contacts are enough for chance likenesses of name and address
// to show.
TEST(SampleContactsSearch, FindsExactlyThePlannedDuplicates) {
    QTemporaryDir profile;
    tool::SampleOptions options;
    options.contacts = 10'000;
    options.duplicateShare = 0.1;
    options.seed = 1;
    tool::SampleContacts generator(options);
    {
        auto session = corre::createSession(profile.path());
        session->logon();
        auto store = tool::createStore(*session, "Generated", 2);
        auto folder = tool::createFolder(*store, "Contacts", tool::FolderCreation{});
        tool::writeContacts(*store, *folder,
                            [&](contacts::ContactRecord& r) { return generator.next(r); });
    }
    const QByteArray output =
        runFind(profile.path(), {"--store", "Generated", "--folder", "Contacts", "--mode", "fast",
                                 "--format", "json"});
    qint64 duplicates = 0;
    // Each group adds its item count minus one, leaving out the original, so a group of 3 adds 2.
    for (const auto& g : QJsonDocument::fromJson(output).object().value("groups").toArray())
        duplicates += g.toObject().value("items").toArray().size() - 1;
    // Requiring an exact match catches both missed duplicates and chance matches.
    EXPECT_EQ(duplicates, generator.plannedDuplicates());
}

namespace {

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// The document as find wrote it before it streamed its groups: built whole as JSON
// values from the results tree.
QJsonObject wholeDocument(const ResultsTree& results) {
    QJsonArray groups;
    const foldertree::TreeNode* root = results.tree().root();
    for (const foldertree::TreeNode* group = root->firstChild(); group;
         group = group->nextSibling())
        groups.append(tool::groupObject(*group));
    return {{"groups", groups},
            {"duplicates", results.tickedRowCount()},
            {"originals", results.groupCount()}};
}

} // namespace

TEST(FindCommandJson, IsOneDocumentWithTheStructureOfTheWholeResult) {
    QTemporaryDir profile;
    // Quotes and a slash in the store name have to be escaped properly in the output.
    const QString storeName = "Odd \"Store\" / 1";
    // Quotes, backslashes, control characters, non-ASCII text, markup-like text and the empty
    // string must each come back unchanged after JSON parsing.
    const QStringList subjects = {
        "Quote \" and back\\slash",
        "Line\nbreak\ttab \x01\x1F control",
        QString::fromUtf8("Zo\xC3\xAB \xF0\x9F\x98\x80 </script> & <b>"),
        "",
    };
    {
        auto session = corre::createSession(profile.path());
        session->logon();
        auto store = tool::createStore(*session, storeName, 2);
        auto folder = tool::createFolder(*store, "Contacts", tool::FolderCreation{});
        auto items = folder->items();
        // Each subject in a group of its own, 2 to 4 items; one contact without a twin.
        for (int s = 0; s < subjects.size(); ++s) {
            // 2 + s % 3 gives groups of 2, 3, 4 and 2 for subjects 0 to 3.
            for (int copy = 0; copy < 2 + s % 3; ++copy) {
                auto item = items->add();
                item->setProperty("Subject", subjects[s]);
                item->setProperty("FirstName", subjects[s]);
                // Each subject gets its own address (person0 to person3), so copies match one
                // another and nothing else.
                item->setProperty("Email1Address", QString("person%1@example.org").arg(s));
                item->save();
            }
        }
        // "Alone" has no first name or email, so it joins no group. That leaves exactly
        // subjects.size() groups.
        auto single = items->add();
        single->setProperty("Subject", QString("Alone"));
        single->save();
    }
    const QStringList options = {"--store", storeName, "--folder", "Contacts", "--format", "json"};

    ResultsTree results;
    {
        auto session = corre::createSession(profile.path());
        session->logon();
        auto command = tool::makeCommands();
        auto find = std::find_if(command.begin(), command.end(),
                                 [](const auto& c) { return c->name() == "find"; });
        ASSERT_NE(find, command.end());
        // Builds the expected result by searching directly into a ResultsTree with the same parsed
        // options that find will get.
        tool::searchFolders(*session,
                            tool::searchRequest(tool::parseArguments(options, (*find)->options())),
                            results);
    }
    ASSERT_EQ(results.groupCount(), subjects.size());

    const QByteArray streamed = runFind(profile.path(), options);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(streamed, &error);
    // On a parse failure, the raw output is printed along with the error.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                     << streamed.toStdString();
    // The streamed output must equal the document built whole from the results tree, in structure
    // and in every value.
    EXPECT_EQ(parsed.object(), wholeDocument(results));
    QStringList found;
    for (const auto& group : parsed.object().value("groups").toArray())
        found << group.toObject().value("subject").toString();
    // Both lists are sorted, so group order does not matter here. The empty subject must still
    // appear as a group.
    EXPECT_EQ(sorted(found), sorted(subjects));
}

TEST(FindCommandJson, NoDuplicatesIsAnEmptyListOfGroups) {
    QTemporaryDir profile;
    {
        auto session = corre::createSession(profile.path());
        session->logon();
        auto store = tool::createStore(*session, "Empty", 2);
        tool::createFolder(*store, "Contacts", tool::FolderCreation{});
    }
    const QByteArray streamed =
        runFind(profile.path(), {"--store", "Empty", "--folder", "Contacts", "--format", "json"});
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(streamed, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << streamed.toStdString();
    // With no groups found, the output is still a full object: an empty array and two zero counts.
    EXPECT_EQ(parsed.object(),
              (QJsonObject{{"groups", QJsonArray()}, {"duplicates", 0}, {"originals", 0}}));
}

namespace {

// Runs a command of twsp-store on the profile; its exit code and output.
std::pair<int, QByteArray> runCommand(const QString& profile, const QString& name,
                                      const QStringList& options) {
    QByteArray output, errors;
    QTextStream out(&output), err(&errors);
    tool::CommandContext context{profile, out, err};
    // The code stays -1 if no command has the given name. Exceptions thrown by run reach the
    // caller.
    int code = -1;
    for (auto& command : tool::makeCommands())
        if (command->name() == name)
            code = command->run(context, tool::parseArguments(options, command->options()));
    out.flush();
    return {code, output};
}

// Bob and Robert Smith with one mobile number, Ann Lee twice with one address, Carl alone.
class SimilarFind : public testing::Test {
protected:
    // profile is a per-test QTemporaryDir, so each test starts from a fresh store.
    void SetUp() override {
        auto session = corre::createSession(profile.path());
        session->logon();
        auto store = tool::createStore(*session, "S", 2);
        auto folder = tool::createFolder(*store, "Contacts", tool::FolderCreation{});
        auto items = folder->items();
        // The columns are first name, last name, email, mobile and home city. The Smiths share
        // only a mobile number, and the Ann Lees share everything.
        const char* people[][5] = {
            {"Bob", "Smith", "", "+1 555 010 2000", "Springfield"},
            {"Robert", "Smith", "", "+1 555 010 2000", ""},
            {"Ann", "Lee", "ann@example.com", "", ""},
            {"Ann", "Lee", "ann@example.com", "", ""},
            {"Carl", "Marsh", "carl@example.com", "", ""},
        };
        for (const auto& p : people) {
            auto item = items->add();
            item->setProperty("Subject", QString("%1 %2").arg(p[0], p[1]));
            item->setProperty("FirstName", QString(p[0]));
            item->setProperty("LastName", QString(p[1]));
            item->setProperty("Email1Address", QString(p[2]));
            item->setProperty("MobileTelephoneNumber", QString(p[3]));
            item->setProperty("HomeAddressCity", QString(p[4]));
            // Only Ann's body has a newline and a tab, so it shows how the text output flattens
            // those characters.
            if (QString(p[0]) == "Ann")
                item->setProperty("Body", QString("first\nsecond\tthird"));
            item->save();
        }
    }

    QJsonArray groups(const QStringList& options) {
        const auto [code, out] = runCommand(
            profile.path(), "find",
            QStringList{"--store", "S", "--folder", "Contacts", "--format", "json"} + options);
        EXPECT_EQ(code, tool::ExitOk);
        return QJsonDocument::fromJson(out).object().value("groups").toArray();
    }
    static QJsonObject groupOf(const QJsonArray& groups, const QString& subject) {
        for (const auto& g : groups)
            for (const auto& i : g.toObject().value("items").toArray())
                if (i.toObject().value("subject").toString() == subject)
                    return g.toObject();
        return {};
    }
    static QJsonObject evidence(const QJsonObject& group, const QString& field) {
        for (const auto& e : group.value("matchedOn").toArray())
            if (e.toObject().value("field").toString() == field)
                return e.toObject();
        return {};
    }

    QTemporaryDir profile;
};

TEST_F(SimilarFind, EachGroupSaysItsScoreAndWhatItMatchedOn) {
    const QJsonArray found = groups({"--mode", "similar"});
    // Similar mode finds the two Smiths and the two Ann Lees; Carl stays alone.
    ASSERT_EQ(found.size(), 2);

    const QJsonObject smiths = groupOf(found, "Robert Smith");
    ASSERT_EQ(smiths.value("items").toArray().size(), 2);
    EXPECT_FALSE(groupOf(found, "Bob Smith").isEmpty());
    // Both Smiths resolve to the same group object.
    EXPECT_EQ(groupOf(found, "Bob Smith"), smiths);
    // A missing score reads as -1, which fails the check that it is above 0.
    const double score = smiths.value("score").toDouble(-1);
    EXPECT_GT(score, 0.0);
    EXPECT_LE(score, 1.0);
    // An exact match is marked "=" with no values, while an approximate match is marked "≈" and
    // lists the differing values.
    EXPECT_EQ(evidence(smiths, "Mobile Phone").value("how").toString(), "=");
    EXPECT_EQ(evidence(smiths, "Mobile Phone").value("values").toArray(), QJsonArray());
    const QJsonObject first = evidence(smiths, "First Name");
    EXPECT_EQ(first.value("how").toString(), QString::fromUtf8("≈"));
    EXPECT_EQ(sorted(first.value("values").toVariant().toStringList()),
              QStringList({"Bob", "Robert"}));

    const QJsonObject anns = groupOf(found, "Ann Lee");
    EXPECT_EQ(evidence(anns, "Email 1 Address"),
              QJsonObject({{"field", "Email 1 Address"}, {"how", "="}, {"values", QJsonArray()}}));
    EXPECT_TRUE(anns.value("score").isDouble());

    // The text shows the same after each group's subject.
    const auto [code, text] =
        runCommand(profile.path(), "find",
                   {"--store", "S", "--folder", "Contacts", "--mode", "similar"});
    EXPECT_EQ(code, tool::ExitOk);
    // Multiline mode lets ^ and $ match at line ends. A group line is its subject, a tab, the
    // evidence, then " · score " and a number.
    EXPECT_TRUE(QString::fromUtf8(text).contains(
        QRegularExpression("^Ann Lee\t[^\n]*Email 1 Address =[^\n]* · score [.0-9]+$",
                           QRegularExpression::MultilineOption)))
        << text.toStdString();

    // The other modes compare equal fields: nothing to explain.
    for (const char* mode : {"detailed", "fast"}) {
        // The exact modes find only the identical Ann Lee pair, and their groups carry neither a
        // score nor evidence.
        const QJsonArray exact = groups({"--mode", mode});
        ASSERT_EQ(exact.size(), 1) << mode;
        EXPECT_FALSE(exact[0].toObject().contains("score")) << mode;
        EXPECT_FALSE(exact[0].toObject().contains("matchedOn")) << mode;
    }
}

TEST_F(SimilarFind, ShowPrintsTheNamedFieldsWithEachItemInEveryMode) {
    // --show takes a label in lower case, a property name and a field number. Number 2 is
    // FirstName again, so the JSON has three keys while the text shows four values.
    const QStringList show = {"--show", "first name,HomeAddressCity,Body,2"};
    for (const char* mode : {"detailed", "fast", "similar"}) {
        SCOPED_TRACE(mode);
        const QJsonObject anns = groupOf(groups(QStringList{"--mode", mode} + show), "Ann Lee");
        ASSERT_EQ(anns.value("items").toArray().size(), 2);
        for (const auto& item : anns.value("items").toArray())
            EXPECT_EQ(item.toObject().value("fields").toObject(),
                      QJsonObject({{"FirstName", "Ann"},
                                   {"HomeAddressCity", ""},
                                   {"Body", "first\nsecond\tthird"}}));

        const auto [code, text] =
            runCommand(profile.path(), "find",
                       QStringList{"--store", "S", "--folder", "Contacts", "--mode", mode} + show);
        EXPECT_EQ(code, tool::ExitOk);
        int itemLines = 0;
        for (const QString& line : QString::fromUtf8(text).split('\n')) {
            if (!line.startsWith("  ["))
                continue;
            ++itemLines;
            const QStringList cells = line.split('\t');
            // Each line has three leading cells followed by the four shown values.
            ASSERT_EQ(cells.size(), 7) << line.toStdString();
            if (cells[0].endsWith("Ann Lee")) {
                // The body's newline and tab show as spaces in the text output.
                EXPECT_EQ(cells.mid(3), QStringList({"Ann", "", "first second third", "Ann"}));
            }
            if (cells[0].endsWith("Bob Smith")) {
                EXPECT_EQ(cells.mid(3), QStringList({"Bob", "Springfield", "", "Bob"}));
            }
        }
        // Similar mode lists items from both groups (4 lines); the exact modes list only the Ann
        // Lees (2 lines).
        EXPECT_EQ(itemLines, QString(mode) == "similar" ? 4 : 2);
    }
    // Without --show the items carry no fields.
    EXPECT_FALSE(groups({})[0].toObject().value("items").toArray()[0].toObject().contains(
        "fields"));
}

TEST_F(SimilarFind, RemoveTakesTheTickedItemOfEachSimilarGroup) {
    // The prefix method removes one item from each of the two similar groups. The report lists
    // items by their subject without the prefix.
    const auto [code, out] = runCommand(
        profile.path(), "remove",
        {"--store", "S", "--folder", "Contacts", "--mode", "similar", "--method", "prefix",
         "--prefix", "[dup] ", "--format", "json"});
    EXPECT_EQ(code, tool::ExitOk);
    const QJsonObject done = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(done.value("removed").toInt(), 2) << out.toStdString();
    QStringList prefixed;
    for (const auto& item : done.value("items").toArray())
        prefixed << item.toObject().value("subject").toString();
    prefixed.sort();
    EXPECT_EQ(prefixed.size(), 2);
    EXPECT_EQ(prefixed.value(0), "Ann Lee");
    // Which Smith gets ticked is left to the mark rule, so either one is accepted.
    EXPECT_TRUE(prefixed.value(1) == "Bob Smith" || prefixed.value(1) == "Robert Smith")
        << prefixed.join(", ").toStdString();
}

TEST_F(SimilarFind, BadSimilarOptionsAreUsageErrors) {
    // Thresholds of 1.5, 0 and a non-number are rejected, and so is a threshold outside similar
    // mode. --show needs known, non-empty names.
    const QStringList bad[] = {
        {"--mode", "similar", "--threshold", "1.5"},
        {"--mode", "similar", "--threshold", "0"},
        {"--mode", "similar", "--threshold", "high"},
        {"--mode", "detailed", "--threshold", "0.5"},
        {"--show", "Nonsense"},
        {"--show", ","},
    };
    for (const QStringList& options : bad) {
        try {
            runCommand(profile.path(), "find",
                       QStringList{"--store", "S", "--folder", "Contacts"} + options);
            ADD_FAILURE() << options.join(' ').toStdString();
        } catch (const tool::ToolError& e) {
            EXPECT_EQ(e.code(), tool::ExitUsage) << options.join(' ').toStdString();
        }
    }
    // A threshold that both groups reach keeps them.
    EXPECT_EQ(groups({"--mode", "similar", "--threshold", "0.5"}).size(), 2);
}

} // namespace
