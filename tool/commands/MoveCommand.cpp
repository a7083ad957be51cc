// move: items from one folder of a store into another, such as contacts back out of
// "Deleted Items".
#include "../Command.h"
#include "../StoreAccess.h"

namespace twsp::storetool {

namespace {

class MoveCommand : public Command {
public:
    QString name() const override { return "move"; }
    QString synopsis() const override {
        return "move --store NAME --folder PATH --to PATH [ENTRYID...]";
    }
    QString description() const override {
        return "Moves the items ENTRYID (every item when none is given) of the folder PATH "
               "into the folder --to PATH of the same store, for example contacts back from "
               "\"Deleted Items\" into their address book. Prints a line per item (moved or "
               "failed, subject, entry ID, and the reason of a failure); exits with 1 when "
               "some items could not be moved.";
    }
    OptionSpec options() const override { return {{"--store", "--folder", "--to"}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        // The source store and folder path come from --store and --folder, read before logging on.
        const FolderArguments source = folderArguments(arguments);
        const QString targetPath = arguments.required("--to");
        // The result is unused. The call only makes --to pass the same path check as the source
        // before the session opens.
        folderNames(targetPath);
        auto session = context.logon();
        auto store = findStore(*session, source.store);
        auto from = findFolder(*store, source.path);
        if (!from)
            throw ToolError(ExitNotFound, QString("the store \"%1\" has no folder %2")
                                              .arg(store->name(), source.path));
        auto to = findFolder(*store, targetPath);
        if (!to)
            throw ToolError(ExitNotFound, QString("the store \"%1\" has no folder %2")
                                              .arg(store->name(), targetPath));
        // With no IDs given, the entry IDs of every item in the source folder are read first. The
        // list is fixed before any item moves out of the folder.
        QStringList ids = arguments.positional;
        if (ids.isEmpty())
            storeOperation([&] {
                auto rows = from->items()->executeQuery("SELECT EntryID from Folder");
                while (rows->next())
                    ids << rows->value(0).text();
                return 0;
            });
        int failed = 0;
        for (const QString& id : ids) {
            // `subject` is declared outside the try, so a failure line shows the subject if it was
            // read before the error, and an empty field otherwise.
            QString subject;
            try {
                // Items are opened by entry ID within the store. An ID can therefore point to an
                // item in any folder, which the parent check below catches.
                auto item = session->openItem(id, store->entryId());
                subject = item->subject();
                // An item that lies outside the source folder is counted and printed as failed,
                // not moved.
                if (item->parent()->entryId() != from->entryId())
                    throw outlook::Error(QString("the item is not in the folder %1").arg(source.path));
                item->move(*to);
                context.out << "moved\t" << subject << "\t" << id << "\n";
            } catch (const outlook::Error& e) {
                ++failed;
                context.out << "failed\t" << subject << "\t" << id << "\t" << e.message() << "\n";
            }
        }
        context.out << QString("%1 of %2 items were moved\n").arg(ids.size() - failed).arg(ids.size());
        // Returns ExitSkipped when any item failed, including when all of them failed. For
        // example, "3 of 5 items were moved" returns ExitSkipped.
        return failed ? ExitSkipped : ExitOk;
    }
};

} // namespace

std::unique_ptr<Command> makeMoveCommand() {
    return std::make_unique<MoveCommand>();
}

} // namespace twsp::storetool
