// remove: the duplicate search of find, then the application's removal run on the
// items that the marking rule ticked.
#include "Command.h"
#include "DuplicateSearch.h"
#include "JsonStream.h"
#include "StoreAccess.h"
#include "removal/RemovalRun.h"
#include "results/ResultsTree.h"

#include <QJsonArray>
#include <QJsonObject>
#include <optional>

namespace twsp::storetool {

namespace {

// Ties each removal method to its command-line name and to the past-tense word of the text output;
// parseMethod, methodName, stepText and stepObject all read methodNames, so input and output use
// the same words.
struct MethodName {
    RemovalMethod method;
    const char* name;     // on the command line and as the JSON "action"
    const char* doneWord; // first cell of a text line
};

constexpr MethodName methodNames[] = {
    {RemovalMethod::Delete, "delete", "deleted"},
    {RemovalMethod::MoveToFolder, "move", "moved"},
    {RemovalMethod::AddSubjectPrefix, "prefix", "prefixed"},
    {RemovalMethod::MergeAndDelete, "merge", "merged"},
};

// Searches the table in order; a method with no row gets the first row, so it would be printed as
// "delete" and "deleted".
const MethodName& methodName(RemovalMethod method) {
    for (const MethodName& m : methodNames)
        if (m.method == method)
            return m;
    return methodNames[0];
}

// Exact, case-sensitive match against the name column; any other value, an empty one included,
// ends the command with a usage error that lists the four names.
RemovalMethod parseMethod(const QString& name) {
    for (const MethodName& m : methodNames)
        if (name == QLatin1String(m.name))
            return m.method;
    throw ToolError(ExitUsage, "--method is delete, move, prefix or merge");
}

// The folder that --move-to names as "STORE/PATH". A store name may itself hold "/":
// the longest store name that the value starts with, followed by "/", is the store.
// A missing folder is added as a contact folder when `create` says so (never in a dry run).
std::unique_ptr<outlook::Folder> moveTarget(CommandContext& context, outlook::Session& session,
                                            const QString& value, bool create, bool dryRun,
                                            bool json) {
    std::unique_ptr<outlook::Store> store;
    qsizetype nameLength = 0;
    storeOperation([&] {
        auto stores = session.stores();
        // The store collection is indexed from 1 to count(), not from 0.
        for (int i = 1; i <= stores->count(); ++i) {
            auto candidate = stores->item(i);
            const QString name = candidate->name();
            // A store is taken only when its name is longer than the best so far, the value goes
            // on past the name with '/', and the name matches regardless of case; e.g. with stores
            // "Personal" and "Personal Folders", the value "Personal Folders/Duplicates" skips
            // "Personal" (the next character is a blank) and takes "Personal Folders", leaving
            // nameLength at 16.
            if (name.size() > nameLength && value.size() > name.size() &&
                value.at(name.size()) == u'/' &&
                value.left(name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                store = std::move(candidate);
                nameLength = name.size();
            }
        }
    });
    if (!store)
        throw ToolError(ExitNotFound,
                        QString("--move-to %1 names no store of the profile (see: twsp-store "
                                "stores)")
                            .arg(value));
    // Everything after the store name and its '/': "Duplicates" in the example above, "A/B" for a
    // value of the form "Store/A/B".
    const QString path = value.mid(nameLength + 1);
    folderNames(path);
    auto folder = findFolder(*store, path);
    // An existing folder is used as it is, with or without --create and in a dry run too.
    if (folder)
        return folder;
    if (create && !dryRun) {
        // The text form goes through addFolder, which is handed the context; the JSON form calls
        // createFolder, which is not.
        if (!json)
            return addFolder(context, *store, path, FolderCreation{});
        return createFolder(*store, path, FolderCreation{});
    }
    // The add-folder command line quoted in both errors below, so that the user can create the
    // folder and then run again.
    const QString add = QString("twsp-store add-folder --store \"%1\" --folder \"%2\"")
                            .arg(store->name(), path);
    // With --create, only a dry run gets this far, since a real run has already created the folder
    // above.
    if (create)
        throw ToolError(ExitNotFound,
                        QString("the store \"%1\" has no folder %2, and a dry run adds none: "
                                "add it first with %3")
                            .arg(store->name(), path, add));
    throw ToolError(ExitNotFound, QString("the store \"%1\" has no folder %2: add it with %3, or "
                                          "give --create")
                                      .arg(store->name(), path, add));
}

// Subject, folder and entry ID joined by tabs: the cells shared by a step line and by each of its
// "into" lines.
QString rowCells(const TTreeData& record) {
    return record.Subject + "\t" + record.Folder + "\t" + record.EntryID;
}

class RemoveCommand : public Command {
public:
    QString name() const override { return "remove"; }
    QString synopsis() const override {
        return "remove " + searchSynopsis() +
               " --method delete|move|prefix|merge [--move-to STORE/PATH [--create]] "
               "[--prefix TEXT] [--merge-all] [--dry-run] [--format text|json]";
    }
    QString description() const override {
        return "Searches the folders PATH of the store NAME for duplicates as find does and "
               "removes the items the marking rule ticks the way Twinsweep does: delete moves "
               "them to their store's Deleted Items; move moves them to the folder STORE/PATH "
               "of --move-to (a store name, then a folder path; --create adds it as a contact folder "
               "when the store has none); prefix puts TEXT (default "
               "***DUPLICATE***) before their subject and leaves them where they are; merge "
               "copies their values into the unticked items of their group where those lack "
               "them (the names, company, job title, file-as name, e-mail addresses 1-3 with "
               "their display names, web page, IM address, telephone numbers, addresses, "
               "subject, notes, billing information, categories, companies and mileage of a "
               "contact; each with its vCard parameters), then deletes them; with "
               "--merge-all (\"Merge all values\") merge takes everything: every other "
               "property the kept item lacks too (birthday, anniversary, nickname, spouse, "
               "department, ...), the categories of both, each further e-mail address or "
               "telephone number in the next free slot of its kind (else as a kept vCard "
               "line), every vCard line the store keeps of the duplicate (a photo, ...) "
               "that the kept item lacks, and each other text of the duplicate (another job "
               "title, ...) as a kept vCard line. A duplicate whose values could not be saved into "
               "every unticked item is left where it is and counts as failed. Only items "
               "still in the folder where the search found them are removed. " +
               searchOptionsDescription() +
               " Prints a line for every ticked item (deleted, moved, prefixed, merged or "
               "failed, its subject, folder and entry ID, and the target folder, the new "
               "subject or the reason; a merged item has an \"into\" line for each item it was "
               "merged into) and the count of removed items. --dry-run prints the same lines, "
               "ending with \"N duplicates out of M would be removed\", and changes "
               "nothing. --format json prints one document with the items and the counts. "
               "Every item is one change of its store: a run broken off loses nothing, "
               "and running it again finishes the job. Exits with 1 when some ticked items "
               "could not be removed. A folder that does not read whole (a damaged store "
               "file) stops the command before anything is removed (exit 5).";
    }
    // The search options plus the removal ones; --dry-run, --merge-all and --create take no value.
    OptionSpec options() const override {
        OptionSpec accepted = searchOptions();
        accepted.valued << "--method"
                        << "--move-to"
                        << "--prefix"
                        << "--format";
        accepted.flags << "--dry-run"
                       << "--merge-all"
                       << "--create";
        return accepted;
    }

    // Checks every option combination before logging on, so a usage error needs no session and
    // changes nothing; then it resolves the move target, runs the search and hands the results to
    // one RemovalRun, which reports each item through the callback below.
    int run(CommandContext& context, const Arguments& arguments) override {
        const SearchRequest request = searchRequest(arguments);
        FixedRemovalSettings settings;
        settings.removal = parseMethod(arguments.required("--method"));
        const bool moving = settings.removal == RemovalMethod::MoveToFolder;
        // Each method-specific option is refused with the other methods, so none of them is ever
        // accepted and then left unused.
        if (moving && !arguments.has("--move-to"))
            throw ToolError(ExitUsage, "--method move needs --move-to STORE/PATH");
        if (!moving && arguments.has("--move-to"))
            throw ToolError(ExitUsage, "--move-to is only for --method move");
        // Only a '/' somewhere in the value is checked here; whether the part before it names a
        // store is settled in moveTarget.
        if (moving && !arguments.value("--move-to").contains(u'/'))
            throw ToolError(ExitUsage, "--move-to needs a store name and a folder path, such "
                                       "as \"Personal Folders/Duplicates\"");
        if (!moving && arguments.has("--create"))
            throw ToolError(ExitUsage, "--create is only for --method move");
        // Without --prefix, settings.prefix stays as FixedRemovalSettings sets it.
        if (arguments.has("--prefix")) {
            if (settings.removal != RemovalMethod::AddSubjectPrefix)
                throw ToolError(ExitUsage, "--prefix is only for --method prefix");
            settings.prefix = arguments.value("--prefix");
            if (settings.prefix.isEmpty())
                throw ToolError(ExitUsage, "--prefix needs a text");
        }
        if (arguments.has("--merge-all")) {
            if (settings.removal != RemovalMethod::MergeAndDelete)
                throw ToolError(ExitUsage, "--merge-all is only for --method merge");
            settings.mergeAll = true;
        }
        const bool jsonFormat = outputFormat(arguments) == "json";
        const bool dryRun = arguments.has("--dry-run");

        auto session = context.logon();
        // The target is resolved before the search, so a missing store or folder stops the command
        // before any folder is read; only its entry ID and store ID go into the settings.
        if (moving) {
            const auto folder = moveTarget(context, *session, arguments.value("--move-to"),
                                           arguments.has("--create"), dryRun, jsonFormat);
            storeOperation([&] { settings.folder = {folder->entryId(), folder->storeId()}; });
        }
        ResultsTree results;
        searchFolders(*session, request, results);

        if (dryRun && !jsonFormat)
            context.out << "Dry run: nothing is changed; the lines say what a run without "
                           "--dry-run would do.\n";
        // The JSON items are written as each is done, not gathered into one document:
        // the counts that depend on the whole run follow them.
        std::optional<JsonObjectStream> json;
        // Written before the run starts, so "dryRun" and the opening of "items" come first in the
        // document.
        if (jsonFormat) {
            json.emplace(context.out);
            json->member("dryRun", dryRun);
            json->beginArray("items");
        }
        // The cancel flag is never set from here, so the run always goes through to its end.
        NoRunView view;
        bool cancel = false;
        RemovalRun removal({*session,
                            results,
                            settings,
                            view,
                            {},
                            cancel,
                            [&](const RemovalStep& step) {
                                if (json) {
                                    json->element(stepObject(step));
                                } else {
                                    context.out << stepText(step);
                                    // Each line as soon as the item is done, for whoever
                                    // follows the run.
                                    context.out.flush();
                                }
                            },
                            dryRun,
                            // The search above read every folder whole.
                            true});
        removal.run();

        // The failed count is derived, not reported: 10 ticked and 7 removed give "failed": 3 and
        // the ExitSkipped return below.
        const int removed = removal.removedCount();
        const int ticked = removal.tickedAtStart();
        // A dry run removed nothing: its count says what a run would remove.
        const QString summary =
            dryRun ? QString("%1 duplicates out of %2 would be removed").arg(removed).arg(ticked)
                   : RemovalRun::progressText(removed, ticked);
        if (json) {
            json->endArray();
            json->member("failed", ticked - removed);
            json->member("method", methodName(settings.removal).name);
            json->member("removed", removed);
            json->member("summary", summary);
            json->member("ticked", ticked);
            json->end();
        } else {
            context.out << summary << "\n";
        }
        // A run that ticked nothing has 0 of 0 and also counts as success.
        if (removed == ticked)
            return ExitOk;
        // Standard output is flushed first, so the summary comes before the error message when
        // both streams go to the same terminal.
        context.out.flush();
        context.err << QString("twsp-store: %1 of %2 ticked items could not be removed\n")
                           .arg(ticked - removed)
                           .arg(ticked);
        return ExitSkipped;
    }

private:
    // One tab-separated line per ticked item: the done word or "failed", the three row cells, then
    // one more cell chosen by case (the failure reason, the target folder or the new subject; none
    // for a removed delete or merge), followed by an indented "into" line for each kept item of a
    // merge.
    static QString stepText(const RemovalStep& step) {
        QString text = (step.removed ? QString(methodName(step.method).doneWord) : "failed") +
                       "\t" + rowCells(step.row);
        if (!step.removed)
            text += "\t" + step.failure;
        else if (step.method == RemovalMethod::MoveToFolder)
            text += "\t" + step.movedTo;
        else if (step.method == RemovalMethod::AddSubjectPrefix)
            text += "\t" + step.newSubject;
        text += "\n";
        for (const RemovalStep::Merge& merge : step.merges) {
            text += "  into\t" + rowCells(merge.kept);
            // When both are set, the save failure is reported and the merge failure is not.
            if (!merge.saveFailure.isEmpty())
                text += "\tnot saved: " + merge.saveFailure;
            else if (!merge.outcome.failure.isEmpty())
                text += "\tmerge stopped: " + merge.outcome.failure;
            text += "\n";
        }
        return text;
    }

    // Unlike the text line, "failure" is always present, also for a removed item, and the
    // method-specific members depend only on the method, not on whether the item was removed.
    static QJsonObject stepObject(const RemovalStep& step) {
        QJsonObject object = rowObject(step.row);
        object.insert("action", methodName(step.method).name);
        object.insert("removed", step.removed);
        object.insert("failure", step.failure);
        if (step.method == RemovalMethod::MoveToFolder)
            object.insert("movedTo", step.movedTo);
        if (step.method == RemovalMethod::AddSubjectPrefix)
            object.insert("newSubject", step.newSubject);
        if (step.method == RemovalMethod::MergeAndDelete) {
            QJsonArray merges;
            for (const RemovalStep::Merge& merge : step.merges) {
                QJsonObject m = rowObject(merge.kept);
                m.insert("written", QJsonArray::fromStringList(merge.outcome.written));
                m.insert("failure", merge.outcome.failure);
                m.insert("saveFailure", merge.saveFailure);
                merges.append(m);
            }
            // Present on every merge step, as an empty array when the step has no merges.
            object.insert("mergedInto", merges);
        }
        return object;
    }
};

} // namespace

// The only way to get this command outside the file, since RemoveCommand is declared in an
// anonymous namespace.
std::unique_ptr<Command> makeRemoveCommand() {
    return std::make_unique<RemoveCommand>();
}

} // namespace twsp::storetool
