// add-store, add-folder: new stores and folders.
#include "../Command.h"
#include "../StoreAccess.h"

namespace twsp::storetool {

namespace {

class AddStoreCommand : public Command {
public:
    QString name() const override { return "add-store"; }
    QString synopsis() const override { return "add-store NAME [--kind N]"; }
    QString description() const override {
        return "Adds a new, empty store NAME to the profile, kept in a file named after it in "
               "the profile folder. Kind N: 1 or 2 (the default) for a personal-folders "
               "store, any other number for a store that loads when it is expanded.";
    }
    // --kind takes a value; the command has no flags.
    OptionSpec options() const override { return {{"--kind"}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (arguments.positional.size() != 1)
            throw ToolError(ExitUsage, "add-store needs exactly one store NAME");
        // Without --kind the store is of kind 2. toInt rejects text such as "2x", and only
        // negatives are refused among numbers, so "--kind 0" is accepted.
        int kind = 2;
        if (arguments.has("--kind")) {
            bool ok = false;
            kind = arguments.value("--kind").toInt(&ok);
            if (!ok || kind < 0)
                throw ToolError(ExitUsage, "--kind needs a whole number of 0 or more");
        }
        // Every argument is checked before logging on, so usage errors never open the profile.
        auto session = context.logon();
        addStore(context, *session, arguments.positional.first(), kind);
        return ExitOk;
    }
};

class AddFolderCommand : public Command {
public:
    QString name() const override { return "add-folder"; }
    QString synopsis() const override {
        return "add-folder --store NAME --folder PATH "
               "[--type contact|mail|appointment|task|note|journal]";
    }
    QString description() const override {
        return "Creates the folder PATH (folder names joined by \"/\" below the store's top "
               "folder) with the given item type (default: contact). Missing parent folders "
               "are created with the same type.";
    }
    OptionSpec options() const override { return {{"--store", "--folder", "--type"}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        // Positional values are refused outright, so a path given without --folder is not silently
        // ignored.
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "add-folder takes its values as --store and --folder");
        const FolderArguments target = folderArguments(arguments);
        FolderCreation creation;
        if (arguments.has("--type")) {
            // itemTypeFromName returns -1 for any name it does not know, which turns into a usage
            // error listing the accepted types.
            creation.itemType = itemTypeFromName(arguments.value("--type"));
            if (creation.itemType < 0)
                throw ToolError(ExitUsage,
                                QString("unknown folder type \"%1\" (contact, mail, appointment, "
                                        "task, note or journal)")
                                    .arg(arguments.value("--type")));
        }
        auto session = context.logon();
        // findStore throws ExitNotFound for an unknown store before any folder is created.
        auto store = findStore(*session, target.store);
        addFolder(context, *store, target.path, creation);
        return ExitOk;
    }
};

} // namespace

std::unique_ptr<Command> makeAddStoreCommand() {
    return std::make_unique<AddStoreCommand>();
}
std::unique_ptr<Command> makeAddFolderCommand() {
    return std::make_unique<AddFolderCommand>();
}

} // namespace twsp::storetool
