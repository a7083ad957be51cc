// fields: the comparison fields that --fields of find and remove names.
#include "Command.h"
#include "search/FieldList.h"

namespace twsp::storetool {

namespace {

class FieldsCommand : public Command {
public:
    QString name() const override { return "fields"; }
    QString synopsis() const override { return "fields"; }
    QString description() const override {
        return "Lists the 40 fields that a search can compare, one a line: its number, its "
               "property name and its caption in Twinsweep's field list; the first three are "
               "compared when --fields is not given. --fields of find and remove takes any "
               "of the numbers, property names or captions.";
    }
    OptionSpec options() const override { return {{}, {}}; }
    // Any positional argument is refused with a usage error; otherwise one line is printed for
    // each of the ContactFieldCount entries of contactFields(), numbered from 1, so the printed
    // numbers are the ones --fields accepts.
    int run(CommandContext& context, const Arguments& arguments) override {
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "fields takes no arguments");
        const auto& fields = contactFields();
        for (int p = 0; p < ContactFieldCount; ++p) {
            QString caption = QString::fromLatin1(fields[size_t(p)].caption);
            // A caption ending in " *" marks a field compared by default; the two marker
            // characters are cut and " (default)" appended, so a caption "Name *" prints as "Name
            // (default)".
            if (caption.endsWith(QLatin1String(" *")))
                caption = caption.chopped(2) + " (default)";
            // The number is right-aligned to width 2, and the property name is left-aligned and
            // padded to 24 characters (a negative width in QString::arg), so the captions start in
            // one column.
            context.out << QString("%1  %2  %3\n")
                               .arg(p + 1, 2)
                               .arg(QString::fromLatin1(fields[size_t(p)].property), -24)
                               .arg(caption);
        }
        return ExitOk;
    }
};

} // namespace

std::unique_ptr<Command> makeFieldsCommand() {
    return std::make_unique<FieldsCommand>();
}

} // namespace twsp::storetool
