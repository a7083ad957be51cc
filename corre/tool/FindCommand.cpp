// find: the duplicate search of the application, run on named folders from the
// command line. Reads only; changes nothing.
#include "Command.h"
#include "StoreAccess.h"
#include "results/ResultsTree.h"
#include "search/SearchRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace twsp::storetool {

namespace {

// The fields named on the command line: property names ("FirstName"), captions
// without the default mark ("First Name") or entry numbers (1 to 40), letter case
// ignored.
FieldTicks parseFields(const QString& list) {
    // Each comma-separated name sets one tick, and the first unknown name stops the whole command.
    // Repeating a field sets the same tick again and changes nothing.
    FieldTicks ticks;
    const auto& fields = contactFields();
    for (const QString& raw : list.split(u',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        bool isNumber = false;
        const int number = name.toInt(&isNumber);
        int found = -1;
        // Stops at the first entry that matches, so a name that fits two entries picks the lower
        // one.
        for (int p = 0; p < ContactFieldCount && found < 0; ++p) {
            QString caption = QString::fromLatin1(fields[size_t(p)].caption);
            // Captions carry a trailing " *" for default fields, and it is removed so that "First
            // Name" matches "First Name *".
            if (caption.endsWith(QLatin1String(" *")))
                caption.chop(2);
            // Entry numbers count from 1: "3" matches p == 2, the third field. Property names and
            // captions match without regard to letter case.
            if ((isNumber && number == p + 1) ||
                name.compare(QLatin1String(fields[size_t(p)].property), Qt::CaseInsensitive) == 0 ||
                name.compare(caption, Qt::CaseInsensitive) == 0)
                found = p;
        }
        if (found < 0)
            throw ToolError(ExitUsage, QString("unknown field \"%1\" (use a property name such as "
                                               "FirstName, or an entry number from 1 to 40)")
                                           .arg(name));
        ticks.set(size_t(found));
    }
    return ticks;
}

// The named folders in the order given; the search treats them as ticked nodes.
class NamedFolders final : public TickedFolderWalk {
public:
    // One pair per named folder, in command-line order; first() and next() step through this list.
    std::vector<std::pair<QString, QString>> folders; // entry ID, store ID
    bool first() override {
        // first() restarts from the beginning, so the walk can be run more than once.
        at_ = 0;
        return at_ < folders.size();
    }
    bool next() override { return ++at_ < folders.size(); }
    // Valid only between a first() or next() that returned true and the next step; past the end,
    // at() throws std::out_of_range.
    QString entryId() const override { return folders.at(at_).first; }
    QString storeId() const override { return folders.at(at_).second; }

private:
    size_t at_ = 0;
};

QJsonObject rowObject(const TTreeData& record) {
    return {{"subject", record.Subject}, {"folder", record.Folder}, {"entryId", record.EntryID}};
}

class FindCommand : public Command {
public:
    QString name() const override { return "find"; }
    QString synopsis() const override {
        return "find --store NAME --folder PATH [PATH...] [--fields NAME,...] "
               "[--mode detailed|fast] [--same-folder] [--rule N] [--format text|json]";
    }
    QString description() const override {
        return "Searches the folders PATH of the store NAME for duplicates the way Twinsweep "
               "does and prints every group with its items (subject, folder, entry ID), ticked "
               "([x]) where the marking rule N (0 to 7, default 0) marks the item as a "
               "duplicate. --fields names the fields compared (property names such as "
               "Email1Address,FirstName,LastName, the default, or entry numbers 1 to 40 of the "
               "field list); --mode chooses detailed (default) or fast; --same-folder finds "
               "duplicates only within each folder. Changes nothing.";
    }
    // The first list holds the options that take a value; --same-folder is in the second list and
    // is only tested with has().
    OptionSpec options() const override {
        return {{"--store", "--folder", "--fields", "--mode", "--rule", "--format"},
                {"--same-folder"}};
    }

    int run(CommandContext& context, const Arguments& arguments) override {
        const QString storeName = arguments.required("--store");
        // The first path comes from --folder and any further paths from the positional arguments.
        QStringList paths{arguments.required("--folder")};
        paths += arguments.positional;
        // Every path goes through folderNames before logon, so any error it raises comes before a
        // store is opened.
        for (const QString& path : paths)
            folderNames(path);

        FixedSearchSettings settings;
        if (arguments.has("--fields"))
            settings.fields = parseFields(arguments.value("--fields"));
        // Without --mode the search is detailed; any other word is a usage error.
        const QString mode = arguments.has("--mode") ? arguments.value("--mode") : "detailed";
        if (mode == "detailed")
            settings.mode = SearchMode::Detailed;
        else if (mode == "fast")
            settings.mode = SearchMode::Fast;
        else
            throw ToolError(ExitUsage, "--mode is detailed or fast");
        settings.sameFolder = arguments.has("--same-folder");
        if (arguments.has("--rule")) {
            bool ok = false;
            const int rule = arguments.value("--rule").toInt(&ok);
            // Rules 0 to 7 are the only ones accepted, and markRuleFromIndex gets nothing outside
            // that range.
            if (!ok || rule < 0 || rule > 7)
                throw ToolError(ExitUsage, "--rule needs a marking rule from 0 to 7");
            settings.rule = markRuleFromIndex(rule);
        }
        const QString format = arguments.has("--format") ? arguments.value("--format") : "text";
        if (format != "text" && format != "json")
            throw ToolError(ExitUsage, "--format is text or json");

        // Logon comes only after every argument check, so usage errors never need a store.
        auto session = context.logon();
        auto store = findStore(*session, storeName);
        NamedFolders folders;
        for (const QString& path : paths) {
            auto folder = findFolder(*store, path);
            if (!folder)
                throw ToolError(
                    ExitNotFound,
                    QString("the store \"%1\" has no folder %2").arg(store->name(), path));
            storeOperation(
                [&] { folders.folders.emplace_back(folder->entryId(), folder->storeId()); });
        }

        ResultsTree results;
        // The lambda holds settings by reference; settings is declared before results, so it
        // outlives the tree that reads it.
        results.setMarkRuleSource([&settings] { return settings.rule; });
        SearchLists lists;
        NoRunView view;
        bool cancel = false;
        // cancel starts false and is only passed in, so nothing here asks the search to stop
        // early.
        SearchRun({*session,
                   folders,
                   results,
                   lists.originals,
                   lists.tableFields,
                   settings,
                   view,
                   {},
                   cancel})
            .run();

        if (format == "json")
            printJson(context, results);
        else
            printText(context, results);
        return ExitOk;
    }

private:
    // One line per group (the root's children), then its items indented with a tick mark and
    // tab-separated subject, folder and entry ID, then the closing summary.
    static void printText(CommandContext& context, const ResultsTree& results) {
        const foldertree::TreeNode* root = results.tree().root();
        for (int g = 0; g < root->childCount(); ++g) {
            const foldertree::TreeNode* group = root->child(g);
            context.out << group->data.Subject << "\n";
            for (int i = 0; i < group->childCount(); ++i) {
                const foldertree::TreeNode* item = group->child(i);
                context.out << "  " << (item->isChecked() ? "[x] " : "[ ] ") << item->data.Subject
                            << "\t" << item->data.Folder << "\t" << item->data.EntryID << "\n";
            }
        }
        context.out << SearchRun::closingText(results.tickedRowCount(), results.groupCount())
                    << "\n";
    }

    // Same tree as printText: an array of groups, each with its items and their ticks, plus the
    // two totals.
    static void printJson(CommandContext& context, const ResultsTree& results) {
        QJsonArray groups;
        const foldertree::TreeNode* root = results.tree().root();
        for (int g = 0; g < root->childCount(); ++g) {
            const foldertree::TreeNode* group = root->child(g);
            QJsonArray items;
            for (int i = 0; i < group->childCount(); ++i) {
                const foldertree::TreeNode* item = group->child(i);
                QJsonObject row = rowObject(item->data);
                row.insert("ticked", item->isChecked());
                items.append(row);
            }
            QJsonObject object{{"subject", group->data.Subject},
                               {"entryId", group->data.EntryID},
                               {"items", items}};
            groups.append(object);
        }
        // "duplicates" is the number of ticked rows and "originals" the number of groups, the same
        // two counts that closingText receives.
        const QJsonObject document{{"groups", groups},
                                   {"duplicates", results.tickedRowCount()},
                                   {"originals", results.groupCount()}};
        context.out << QJsonDocument(document).toJson(QJsonDocument::Indented);
    }
};

} // namespace

std::unique_ptr<Command> makeFindCommand() {
    return std::make_unique<FindCommand>();
}

} // namespace twsp::storetool
