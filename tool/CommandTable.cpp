/*
 * Builds the tool's command list from one X-macro: TWSP_STORE_TOOL_COMMANDS applies whatever macro
 * it is given to each command name. The same list is used twice, first to declare every factory
 * function and then to call each of them in turn. A name listed here must have a matching
 * makeNameCommand defined in some command file, or the call below fails at link time. The vector
 * comes out in the macro's order, and that is the order --help uses.
 */
#include "Command.h"

namespace twsp::storetool {

// Every command, in the order --help lists them. A command X lives in its own file
// that defines `std::unique_ptr<Command> makeXCommand()`; its line here is all the
// registration it needs.
#define TWSP_STORE_TOOL_COMMANDS(COMMAND)                                                          \
    COMMAND(Stores)                                                                                \
    COMMAND(Folders)                                                                               \
    COMMAND(AddStore)                                                                              \
    COMMAND(AddFolder)                                                                             \
    COMMAND(AddCardDav)                                                                            \
    COMMAND(SetPassword)                                                                           \
    COMMAND(RenameStore)                                                                           \
    COMMAND(RemoveStore)                                                                           \
    COMMAND(RemoveFolder)                                                                          \
    COMMAND(EmptyDeleted)                                                                          \
    COMMAND(Sync)                                                                                  \
    COMMAND(Import)                                                                                \
    COMMAND(Export)                                                                                \
    COMMAND(Find)                                                                                  \
    COMMAND(Fields)                                                                                \
    COMMAND(Remove)                                                                                \
    COMMAND(Runs)                                                                                  \
    COMMAND(Undo)                                                                                  \
    COMMAND(Move)                                                                                  \
    COMMAND(KeepApart)                                                                             \
    COMMAND(KeptApart)                                                                             \
    COMMAND(Sample)

// For a name such as Stores, this declares std::unique_ptr<Command> makeStoresCommand(); in this
// namespace, so the calls below compile without a header for each command.
#define TWSP_DECLARE_COMMAND(Name) std::unique_ptr<Command> make##Name##Command();
TWSP_STORE_TOOL_COMMANDS(TWSP_DECLARE_COMMAND)

std::vector<std::unique_ptr<Command>> makeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
// Expands to one push_back per line of the list, 22 in all and in the list's order; the vector
// owns what each factory returns.
#define TWSP_MAKE_COMMAND(Name) commands.push_back(make##Name##Command());
    TWSP_STORE_TOOL_COMMANDS(TWSP_MAKE_COMMAND)
    return commands;
}

} // namespace twsp::storetool
