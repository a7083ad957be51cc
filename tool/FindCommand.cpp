// find: the duplicate search of the application, run on named folders from the
// command line. Reads only; changes nothing.
#include "Command.h"
#include "DuplicateSearch.h"
#include "JsonStream.h"
#include "results/ResultsTree.h"

#include <QJsonObject>

namespace twsp::storetool {

namespace {

class FindCommand : public Command {
public:
    QString name() const override { return "find"; }
    QString synopsis() const override {
        return "find " + searchSynopsis() + " [--format text|json]";
    }
    QString description() const override {
        return "Searches the folders PATH of the store NAME for duplicates the way Twinsweep "
               "does and prints every group with its items (subject, folder, entry ID), ticked "
               "([x]) where the marking rule marks the item as a duplicate. " +
               searchOptionsDescription() + " Changes nothing.";
    }
    OptionSpec options() const override {
        OptionSpec accepted = searchOptions();
        accepted.valued << "--format";
        return accepted;
    }

    int run(CommandContext& context, const Arguments& arguments) override {
        const SearchRequest request = searchRequest(arguments);
        const QString format = outputFormat(arguments);

        auto session = context.logon();
        ResultsTree results;
        searchFolders(*session, request, results);

        if (format == "json")
            printJson(context, results);
        else
            printText(context, results);
        return ExitOk;
    }

private:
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

    // Each group is written as it is formatted: at a million contacts the whole document
    // as JSON values, then as text, took more memory than the search.
    static void printJson(CommandContext& context, const ResultsTree& results) {
        JsonObjectStream json(context.out);
        json.member("duplicates", results.tickedRowCount());
        json.beginArray("groups");
        const foldertree::TreeNode* root = results.tree().root();
        for (const foldertree::TreeNode* group = root->firstChild(); group;
             group = group->nextSibling())
            json.element(groupObject(*group));
        json.endArray();
        json.member("originals", results.groupCount());
        json.end();
    }
};

} // namespace

std::unique_ptr<Command> makeFindCommand() {
    return std::make_unique<FindCommand>();
}

} // namespace twsp::storetool
