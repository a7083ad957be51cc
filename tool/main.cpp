// twsp-store: the command-line tool for the message store.
#include "Command.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

using namespace twsp::storetool;

namespace {

// Greedy word wrap for the help text. It splits on single spaces and drops empty pieces, so runs
// of blanks collapse to one. A line is emitted when the indent, the line so far, one space and the
// next word would pass width. Example: indent 6, a 70-character line and a 3-character word give
// 6+70+1+3 = 80 > 79, so the 70 characters go out first. A word longer than the width still gets a
// line of its own, unbroken, and text with no words gives an empty string.
QString wrapped(const QString& text, int indent, int width = 79) {
    QString out;
    QString line;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        // The non-empty test keeps the first word of a line from flushing an empty line first,
        // which would print a blank indented line.
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            out += QString(indent, ' ') + line + '\n';
            line.clear();
        }
        // A blank goes between words only inside one output line; the first word of each line is
        // added bare.
        line += (line.isEmpty() ? "" : " ") + word;
    }
    if (!line.isEmpty())
        out += QString(indent, ' ') + line + '\n';
    return out;
}

// Assembles the whole help page: the usage line, the general paragraph flush left, then each
// command in list order with its synopsis at indent 2 and its description wrapped at indent 6,
// then the fixed sections.
QString helpText(const std::vector<std::unique_ptr<Command>>& commands) {
    QString h;
    h += "Usage: twsp-store [--profile DIR] COMMAND [OPTIONS]\n\n";
    h += wrapped("Creates and lists the stores and folders of a Twinsweep message-store profile, "
                 "imports and exports contacts, generates sample contacts, and finds and removes "
                 "duplicates the way Twinsweep does. Every command "
                 "works on the default profile unless --profile DIR names another profile "
                 "folder. A folder PATH is folder names joined by \"/\" below the store's "
                 "visible top folder, such as Contacts/Friends; store and folder names match "
                 "without regard to letter case.",
                 0);
    h += "\nCommands:\n";
    for (const auto& c : commands) {
        h += "  " + c->synopsis() + "\n";
        h += wrapped(c->description(), 6);
    }
    // Help and version are answered in main before any command lookup, so they are not in the
    // command list and are added here by hand.
    h += "  --help, help [COMMAND]\n" + wrapped("Shows this text, or one command's.", 6);
    h += "  --version\n" + wrapped("Shows the tool's version.", 6);
    // The exit-code and message sections carry their own newlines and alignment; passing them
    // through wrapped would collapse the aligned blanks.
    h += "\nExit codes:\n"
         "  0  success\n"
         "  1  import: some cards or rows were bad and skipped; the others were imported\n"
         "     export: some items of the folder are not contacts and were left out\n"
         "     remove: some ticked items could not be removed (the \"failed\" lines); the\n"
         "     others were removed\n"
         "  2  usage: unknown command or option, missing or bad value\n"
         "  3  an input file could not be read at all (missing, unreadable, not a vCard or\n"
         "     contacts CSV file of Outlook, Google Contacts or Thunderbird, a vdir without\n"
         "     cards, an address book that is locked or damaged, a damaged or truncated\n"
         "     Outlook data file), or the output file could not be written; nothing was\n"
         "     changed\n"
         "  4  no such store or folder, a store or folder of that name already exists, or\n"
         "     the folder does not hold contacts\n"
         "  5  the profile or a store could not be opened or written (for example a store\n"
         "     file that is not a store or is damaged); nothing was changed\n";
    h += "\nMessages (on standard error):\n"
         "  FILE:LINE: REASON   a bad card or row, skipped. Reasons include: card has no\n"
         "                      END:VCARD; text outside a card; line has no ':' between\n"
         "                      the property name and its value; 'X' is not a valid\n"
         "                      property name; bad quoted-printable data; bad base64 data;\n"
         "                      unknown character set 'X'; unknown encoding 'X'; vCard\n"
         "                      version 'X' is not supported; the row has N values but the\n"
         "                      heading row names M columns; a quote in the row is not\n"
         "                      where CSV allows one; a quoted value is not closed before\n"
         "                      the end of the file.\n"
         "  FILE: REASON        a file that cannot be read at all (exit 3).\n"
         "  twsp-store: MESSAGE any other failure, with its exit code.\n";
    h += "\nThe mapping between vCard properties, CSV headings and contact properties is\n"
         "described in MAPPING.md beside the tool's sources.\n";
    return h;
}

} // namespace

// Removes every --profile option first, then answers --version and help, finds the command named
// by the first remaining argument, answers that command's --help, and otherwise parses its options
// and runs it. Each path returns an exit code from the table in the help text, and the handlers at
// the end turn thrown errors into codes.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("twsp-store");
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Both streams write UTF-8 regardless of the locale, so names outside ASCII reach the terminal
    // intact.
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);

    const auto commands = makeCommands();
    // The program name is dropped; every other argument, options included, is matched below.
    QStringList args = app.arguments().mid(1);
    CommandContext context{{}, out, err};

    // Prints 'twsp-store: MESSAGE' on standard error and returns the code, so callers can write
    // return fail(...). Standard output is flushed first, so text a command already printed comes
    // before the message when both streams share a terminal.
    const auto fail = [&](int code, const QString& message) {
        out.flush();
        err << "twsp-store: " << message << "\n";
        if (code == ExitUsage)
            err << "Run 'twsp-store --help' for the commands and their options.\n";
        return code;
    };

    // The profile option may stand anywhere on the line.
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Accepts both '--profile DIR' and '--profile=DIR' anywhere and removes them, so the
        // remaining list starts with the command. Example: [list, --profile, /p] gives value /p
        // and leaves [list]; mid(10) skips the ten characters of '--profile='. A missing or empty
        // value is a usage error, and when the option is given twice the last value wins.
        if (args[i] == "--profile" || args[i].startsWith("--profile=")) {
            QString value;
            if (args[i] == "--profile") {
                if (i + 1 == args.size())
                    return fail(ExitUsage, "--profile needs a folder");
                value = args[i + 1];
                args.remove(i, 2);
            } else {
                value = args[i].mid(10);
                args.remove(i);
            }
            if (value.isEmpty())
                return fail(ExitUsage, "--profile needs a folder");
            context.profileFolder = value;
            // The removal shifted the next argument into slot i; stepping back lets the loop's ++i
            // examine it instead of skipping it.
            --i;
        }
    }

    // Exact, case-sensitive match on each command's name; null when nothing matches, which callers
    // report as an unknown command.
    const auto find = [&](const QString& name) -> Command* {
        for (const auto& c : commands)
            if (c->name() == name)
                return c.get();
        return nullptr;
    };

    // Recognised only as the first argument left after --profile is removed, so '--version' after
    // a command name goes to that command's option parser instead.
    if (!args.isEmpty() && (args.first() == "--version" || args.first() == "-V")) {
        out << "twsp-store " << TWSP_STORE_VERSION << "\n";
        return ExitOk;
    }
    // A bare invocation prints the full help but exits with ExitUsage because no command was
    // given, while an explicit help request exits with ExitOk. With a second argument only that
    // command's usage is shown, and any arguments after it are ignored.
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h" ||
        args.first() == "help") {
        if (args.size() >= 2) {
            Command* c = find(args[1]);
            if (!c)
                return fail(ExitUsage, QString("unknown command \"%1\"").arg(args[1]));
            out << "Usage: twsp-store [--profile DIR] " << c->synopsis() << "\n\n"
                << wrapped(c->description(), 0);
            return ExitOk;
        }
        out << helpText(commands);
        return args.isEmpty() ? ExitUsage : ExitOk;
    }

    Command* command = find(args.first());
    if (!command)
        return fail(ExitUsage, QString("unknown command \"%1\"").arg(args.first()));
    const QStringList rest = args.mid(1);
    // A help flag anywhere after the command name is answered before the options are parsed, so it
    // works even beside options the command would reject.
    if (rest.contains("--help") || rest.contains("-h")) {
        out << "Usage: twsp-store [--profile DIR] " << command->synopsis() << "\n\n"
            << wrapped(command->description(), 0);
        return ExitOk;
    }
    // parseArguments checks the rest against the command's declared options and may throw
    // ToolError; run returns the command's own exit code, and both streams are flushed before it
    // is returned. A ToolError keeps the code it carries, while outlook::Error and any other
    // std::exception map to ExitStoreFailure; exceptions outside std::exception are not caught
    // here.
    try {
        const Arguments arguments = parseArguments(rest, command->options());
        const int code = command->run(context, arguments);
        out.flush();
        err.flush();
        return code;
    } catch (const ToolError& e) {
        return fail(e.code(), e.message());
    } catch (const outlook::Error& e) {
        return fail(ExitStoreFailure, e.message());
    } catch (const std::exception& e) {
        return fail(ExitStoreFailure, QString::fromUtf8(e.what()));
    }
}
