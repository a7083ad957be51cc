// runs, undo: the removal runs recorded in the stores' journals, and taking one back.
#include "../Command.h"
#include "../StoreAccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace twsp::storetool {

namespace {

// The format must be exactly "text" or "json": "JSON" is rejected, and no --format means "text".
QString formatOf(const Arguments& arguments) {
    const QString format = arguments.has("--format") ? arguments.value("--format") : "text";
    if (format != "text" && format != "json")
        throw ToolError(ExitUsage, QString("unknown format \"%1\" (text or json)").arg(format));
    return format;
}

// Times are shown in UTC so that runs recorded in different time zones read alike. ISO form with a
// UTC time ends in "Z".
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

// Lists every recorded run from session->removalRuns(), optionally only those that touched one
// store. Each run is printed as a tab-separated line or as a JSON array entry.
class RunsCommand : public Command {
public:
    QString name() const override { return "runs"; }
    QString synopsis() const override { return "runs [--store NAME] [--format text|json]"; }
    QString description() const override {
        return "Lists the removal runs recorded in the journals of the stores (a CardDAV "
               "store's in its cache; of the store NAME only with --store), the latest first: "
               "run ID, start time (UTC), method, the items it changed (moved, deleted or "
               "saved), and whether it can still be undone (\"yes\"; "
               "\"no\" once undo has handled every change it made). A run is recorded in "
               "every store it changed, under one ID; records older than the days the window's "
               "setting \"RemovalHistoryDays\" keeps (30 by default) are dropped by the next "
               "run.";
    }
    OptionSpec options() const override { return {{"--store", "--format"}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        // The format is checked before the arguments, so a bad --format is reported even when
        // positional arguments are given too.
        const QString format = formatOf(arguments);
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "runs takes no arguments");
        auto session = context.logon();
        QString storeName;
        if (arguments.has("--store"))
            storeName = findStore(*session, arguments.required("--store"))->name();
        // removalRuns returns the runs of all stores. The filtering by store happens in the loop
        // below.
        const auto runs = storeOperation([&] { return session->removalRuns(); });
        QJsonArray list;
        int count = 0;
        for (const outlook::RemovalRunRecord& run : runs) {
            // A run is kept when its stores list contains the chosen store's name. The filter is
            // off when no --store was given.
            if (!storeName.isEmpty() && !run.stores.contains(storeName))
                continue;
            // count counts only the runs that pass the filter, so the closing line and the JSON
            // "count" match what was listed.
            ++count;
            if (format == "json") {
                list.append(QJsonObject{{"id", run.id},
                                        {"started", timeText(run.started)},
                                        {"method", run.method},
                                        {"items", run.items},
                                        {"pending", run.pending},
                                        {"canUndo", run.pending > 0},
                                        {"stores", QJsonArray::fromStringList(run.stores)}});
            } else {
                context.out << run.id << "\t" << timeText(run.started) << "\t" << run.method
                            << "\t" << run.items << " items\t"
                            << (run.pending > 0 ? "can undo: yes" : "can undo: no") << "\t"
                            << run.stores.join(", ") << "\n";
            }
        }
        // The JSON form is one document written after the loop, so nothing is printed per run in
        // that case.
        if (format == "json")
            context.out << QJsonDocument(QJsonObject{{"runs", list}, {"count", count}})
                               .toJson(QJsonDocument::Indented);
        else
            context.out << QString("%1 removal runs recorded\n").arg(count);
        return ExitOk;
    }
};

// Hands the run ID and the dry-run flag to session->undoRemovalRun and prints the resulting
// changes, the left items and a summary, as text or as JSON.
class UndoCommand : public Command {
public:
    QString name() const override { return "undo"; }
    QString synopsis() const override { return "undo [RUN-ID] [--dry-run] [--format text|json]"; }
    QString description() const override {
        return "Takes back the removal run RUN-ID (see: twsp-store runs), or the latest run: "
               "items go back to the folders they came from, subjects lose their prefix, kept "
               "items get back the values a merge wrote into them, items deleted for good are "
               "restored with their entry IDs. A change made since the run is never "
               "overwritten: a value that is no longer what the run wrote, an item moved or "
               "edited since, a folder that is gone, each is left as it is and named on a "
               "\"left\" line. Prints a line per change taken back (what, the item, where) and "
               "the counts. Undoing a run again does nothing and says so. Each change is taken "
               "back with its record in one transaction: an undo broken off is finished by the "
               "next one. On a CardDAV store the server is changed first: a card that left it is "
               "sent again (never over one of its name or UID that is there), a card the run "
               "changed gets its former text back only if it is still the version the run "
               "left; a card changed on the server since is left and named. "
               "--dry-run prints the same lines and changes nothing. Exits with 1 when "
               "something was left, 4 when no such run is recorded.";
    }
    OptionSpec options() const override { return {{"--format"}, {"--dry-run"}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        const QString format = formatOf(arguments);
        if (arguments.positional.size() > 1)
            throw ToolError(ExitUsage, "undo takes at most one run ID");
        // With no positional argument, value(0) yields an empty string, and that empty ID is what
        // is passed on.
        const QString runId = arguments.positional.value(0);
        const bool dryRun = arguments.has("--dry-run");
        auto session = context.logon();
        outlook::UndoOutcome outcome;
        try {
            outcome = session->undoRemovalRun(runId, dryRun, {});
        } catch (const outlook::Error& e) {
            // Store errors are told apart by their message. One beginning "no removal run" becomes
            // ExitNotFound, and any other becomes ExitStoreFailure.
            if (e.message().startsWith("no removal run"))
                throw ToolError(ExitNotFound, e.message());
            throw ToolError(ExitStoreFailure, e.message());
        }
        // For a run "R" with 3 changes reversed and 1 left, this reads "3 changes of the run R
        // taken back, 1 left". In a dry run it says "would be taken back" instead.
        const QString summary =
            outcome.alreadyUndone
                ? QString("the run %1 is undone already: nothing to do").arg(outcome.runId)
                : QString("%1 changes of the run %2 %3, %4 left")
                      .arg(outcome.reversed)
                      .arg(outcome.runId, dryRun ? "would be taken back" : "taken back")
                      .arg(outcome.left.size());
        if (format == "json") {
            context.out << QJsonDocument(
                               QJsonObject{{"runId", outcome.runId},
                                           {"dryRun", dryRun},
                                           {"alreadyUndone", outcome.alreadyUndone},
                                           {"reversed", outcome.reversed},
                                           {"changes", QJsonArray::fromStringList(outcome.changes)},
                                           {"left", QJsonArray::fromStringList(outcome.left)},
                                           {"summary", summary}})
                               .toJson(QJsonDocument::Indented);
        } else {
            if (dryRun)
                context.out << "Dry run: nothing is changed; the lines say what an undo "
                               "without --dry-run would do.\n";
            for (const QString& change : outcome.changes)
                context.out << change << "\n";
            for (const QString& left : outcome.left)
                context.out << "left\t" << left << "\n";
            context.out << summary << "\n";
        }
        // Anything left makes the exit code ExitSkipped. stdout is flushed first so that the
        // printed lines come before the stderr count.
        if (outcome.left.isEmpty())
            return ExitOk;
        context.out.flush();
        context.err << QString("twsp-store: %1 changes could not be taken back\n")
                           .arg(outcome.left.size());
        return ExitSkipped;
    }
};

} // namespace

std::unique_ptr<Command> makeRunsCommand() {
    return std::make_unique<RunsCommand>();
}

std::unique_ptr<Command> makeUndoCommand() {
    return std::make_unique<UndoCommand>();
}

} // namespace twsp::storetool
