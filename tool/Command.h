#pragma once
// The commands of twsp-store: each is a small object in its own file, listed once
// in CommandTable.cpp.

#include "outlook/Outlook.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace twsp::storetool {

// The tool's exit codes (also listed by --help).
enum ExitCode : int {
    ExitOk = 0,
    ExitSkipped = 1,      // some cards or rows were bad and skipped, or some items of the
                          // folder are not contacts and were left out; the others were
                          // imported or exported (remove: some ticked items could not be
                          // removed)
    ExitUsage = 2,        // unknown command or option, missing or bad argument
    ExitUnreadable = 3,   // an input file could not be read at all, or the output file could
                          // not be written; nothing was changed
    ExitNotFound = 4,     // no such store or folder, or the name is taken
    ExitStoreFailure = 5, // the profile or a store could not be opened or written; nothing
                          // was changed
};

// A failure that ends the command with its exit code and message.
class ToolError : public std::runtime_error {
public:
    ToolError(ExitCode code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code) {}
    ExitCode code() const { return code_; }
    QString message() const { return QString::fromStdString(what()); }

private:
    ExitCode code_;
};

struct CommandContext {
    QString profileFolder; // empty: the default profile
    QTextStream& out;
    QTextStream& err;

    // A session logged on to the profile; a profile that cannot be opened throws
    // ToolError(ExitStoreFailure).
    std::unique_ptr<outlook::Session> logon() const;
};

// The options one command accepts: those that take a value and the plain flags.
struct OptionSpec {
    QStringList valued;
    QStringList flags;
};

struct Arguments {
    QStringList positional;
    QMap<QString, QString> options; // "--store" -> value; flags map to "1"

    bool has(const QString& option) const { return options.contains(option); }
    QString value(const QString& option) const { return options.value(option); }
    // The option's value; ToolError(ExitUsage) when it is missing.
    QString required(const QString& option) const;
};

Arguments parseArguments(const QStringList& args, const OptionSpec& spec);

class Command {
public:
    virtual ~Command() = default;
    virtual QString name() const = 0;
    // One line: the command with its arguments, as --help shows it.
    virtual QString synopsis() const = 0;
    // What it does, a few lines, as --help shows them.
    virtual QString description() const = 0;
    virtual OptionSpec options() const = 0;
    virtual int run(CommandContext& context, const Arguments& arguments) = 0;
};

// Every command, in the order --help lists them.
std::vector<std::unique_ptr<Command>> makeCommands();

} // namespace twsp::storetool
