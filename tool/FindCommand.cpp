// find: the duplicate search of the application, run on named folders from the
// command line. Reads only; changes nothing.
#include "Command.h"
#include "DuplicateSearch.h"
#include "JsonStream.h"
#include "results/ResultsTree.h"

#include <QJsonArray>
#include <QJsonObject>

namespace twsp::storetool {

namespace {

// The search is shared with the other commands; this class only reads its arguments, runs it
// through a logged-on session and prints the tree it fills, either as text or as one streamed JSON
// document.
class FindCommand : public Command {
public:
    QString name() const override { return "find"; }
    QString synopsis() const override {
        return "find " + searchSynopsis() + " [--show FIELD,...] [--format text|json]";
    }
    QString description() const override {
        return "Searches the folders PATH of the store NAME for duplicates the way Twinsweep "
               "does and prints every group with its items (subject, folder, entry ID), ticked "
               "([x]) where the marking rule marks the item as a duplicate. " +
               searchOptionsDescription() +
               " In similar mode each group also says why its items match: in text after its "
               "subject (such as \"Last Name = · First Name ≈ (Bob/Robert) · score 0.998\"), in "
               "JSON as \"score\" (the match probability) and \"matchedOn\" (a list of "
               "{\"field\", \"how\", \"values\"}: \"=\" equal, \"≈\" alike, with the "
               "values that differ). --show FIELD,... prints these fields' values with each "
               "item (names as --fields takes them, or any property name such as "
               "HomeAddressCity): in text tab-separated after the entry ID (tabs and line "
               "breaks in a value written as blanks), in JSON as \"fields\": {\"PROPERTY\": "
               "\"value\"} keyed by property name; a value the item does not have is empty. "
               "Changes nothing.";
    }
    OptionSpec options() const override {
        // Starts from the shared search options and adds the two valued options only this command
        // takes.
        OptionSpec accepted = searchOptions();
        accepted.valued << "--format"
                        << "--show";
        return accepted;
    }

    int run(CommandContext& context, const Arguments& arguments) override {
        // All arguments are read before context.logon() is called, so the store is opened only
        // once they have been read.
        const SearchRequest request = searchRequest(arguments);
        const QString format = outputFormat(arguments);
        const QStringList shown =
            arguments.has("--show") ? shownProperties(arguments.value("--show")) : QStringList();

        auto session = context.logon();
        ResultsTree results;
        SimilarMatches matches;
        // Fills the tree of groups and, through the pointer, the per-group match reasons;
        // printJson reads those reasons from matches, while printText prints the MatchedOn text
        // stored on each group row.
        searchFolders(*session, request, results, &matches);

        // Output holds only references, which is enough here because session, matches and shown
        // are all locals of run and outlive both print calls.
        const Output output{*session, matches, shown};
        // Any format other than "json" is printed as text.
        if (format == "json")
            printJson(context, results, output);
        else
            printText(context, results, output);
        return ExitOk;
    }

private:
    // What the rows of the results are printed with.
    struct Output {
        outlook::Session& session;
        const SimilarMatches& matches;
        const QStringList& shown;
    };

    // A value on a text line: tabs and line breaks would start new cells or lines.
    static QString cellText(QString value) {
        // Each tab, line feed or carriage return becomes one blank, so the count of characters is
        // unchanged: "a\tb\r\n" becomes "a b  ".
        for (QChar& c : value)
            if (c == u'\t' || c == u'\n' || c == u'\r')
                c = u' ';
        return value;
    }

    static void printText(CommandContext& context, const ResultsTree& results,
                          const Output& output) {
        // Only two levels are walked: the root's children are the groups, and each group's
        // children are its items.
        const foldertree::TreeNode* root = results.tree().root();
        for (int g = 0; g < root->childCount(); ++g) {
            const foldertree::TreeNode* group = root->child(g);
            context.out << group->data.Subject;
            if (!group->data.MatchedOn.isEmpty())
                context.out << "\t" << group->data.MatchedOn;
            context.out << "\n";
            for (int i = 0; i < group->childCount(); ++i) {
                const foldertree::TreeNode* item = group->child(i);
                context.out << "  " << (item->isChecked() ? "[x] " : "[ ] ") << item->data.Subject
                            << "\t" << item->data.Folder << "\t" << item->data.EntryID;
                // Field values are looked up per item only when --show was given, one value per
                // requested name, each written as its own tab-separated cell.
                if (!output.shown.isEmpty())
                    for (const QString& value :
                         shownValues(output.session, item->data, output.shown))
                        context.out << "\t" << cellText(value);
                context.out << "\n";
            }
        }
        // The closing summary is built from the number of ticked rows and the number of groups.
        context.out << SearchRun::closingText(results.tickedRowCount(), results.groupCount())
                    << "\n";
    }

    // Each group is written as it is formatted: at a million contacts the whole document
    // as JSON values, then as text, took more memory than the search.
    static void printJson(CommandContext& context, const ResultsTree& results,
                          const Output& output) {
        JsonObjectStream json(context.out);
        // The ticked-row count is written as the first member, ahead of the groups array.
        json.member("duplicates", results.tickedRowCount());
        json.beginArray("groups");
        const foldertree::TreeNode* root = results.tree().root();
        for (const foldertree::TreeNode* group = root->firstChild(); group;
             group = group->nextSibling()) {
            // groupObject gives the group's object with an "items" array; the loop below pairs the
            // i-th entry of that array with the i-th child of the group, so both must be in the
            // tree's order.
            QJsonObject object = groupObject(*group);
            // Reasons are keyed by the group node itself; a group with no entry gets neither
            // "score" nor "matchedOn".
            if (const auto match = output.matches.find(group); match != output.matches.end()) {
                object.insert("score", match->second.score);
                object.insert("matchedOn", matchedOnArray(match->second.matchedOn));
            }
            if (!output.shown.isEmpty()) {
                // The array is copied out, changed row by row and inserted back on 176, because
                // changing the copy does not change the array held in the object.
                QJsonArray items = object.value("items").toArray();
                int i = 0;
                for (const foldertree::TreeNode* item = group->firstChild(); item;
                     item = item->nextSibling(), ++i) {
                    const QStringList values = shownValues(output.session, item->data, output.shown);
                    QJsonObject fields;
                    for (qsizetype f = 0; f < output.shown.size(); ++f)
                        fields.insert(output.shown[f], values.value(f));
                    QJsonObject row = items.at(i).toObject();
                    row.insert("fields", fields);
                    items.replace(i, row);
                }
                object.insert("items", items);
            }
            // Each group is written and then dropped at the end of the iteration, so only one
            // group's JSON is held at a time.
            json.element(object);
        }
        json.endArray();
        // The group count is written after the array has been closed, as the last member before
        // the closing brace.
        json.member("originals", results.groupCount());
        json.end();
    }
};

} // namespace

std::unique_ptr<Command> makeFindCommand() {
    return std::make_unique<FindCommand>();
}

} // namespace twsp::storetool
