// sample: generated contacts for demos and benchmarks.
#include "../Command.h"
#include "../ContactItems.h"
#include "../SampleContacts.h"
#include "../StoreAccess.h"

namespace twsp::storetool {

namespace {

// Turns the options into SampleOptions, then opens the store and folder and streams generated
// contacts into them; every option is checked before logon, so a usage error never touches a
// store.
class SampleCommand : public Command {
public:
    QString name() const override { return "sample"; }
    QString synopsis() const override {
        return "sample --store NAME --folder PATH --contacts N [--duplicate-share F] [--seed S]";
    }
    QString description() const override {
        return "Adds N generated contacts (names, e-mail addresses, phones, companies, "
               "addresses) to the contact folder PATH, in one transaction. The share F (0 to "
               "below 1, default 0) of them repeat an earlier contact with the differences of "
               "a real address book: letter case, blanks, punctuation in phone numbers, a field "
               "left empty. The same seed S (default 1) gives the same contacts. The store "
               "(kind 2) and the folder are created when they do not exist yet.";
    }
    OptionSpec options() const override {
        return {{"--store", "--folder", "--contacts", "--duplicate-share", "--seed"}, {}};
    }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "sample takes its values as options");
        const FolderArguments target = folderArguments(arguments);
        SampleOptions options;
        bool ok = false;
        options.contacts = arguments.required("--contacts").toLongLong(&ok);
        // toLongLong sets ok to false on anything that is not a whole number. "abc" and "-5" are
        // rejected, and 100000000 is the largest count accepted.
        if (!ok || options.contacts < 0 || options.contacts > 100'000'000)
            throw ToolError(ExitUsage, "--contacts needs a whole number from 0 to 100000000");
        if (arguments.has("--duplicate-share")) {
            options.duplicateShare = arguments.value("--duplicate-share").toDouble(&ok);
            // The negated form also rejects NaN, because every comparison with NaN is false. 0.1
            // passes; 1 and -0.2 fail.
            if (!ok || !(options.duplicateShare >= 0.0 && options.duplicateShare < 1.0))
                throw ToolError(ExitUsage,
                                "--duplicate-share needs a number from 0 to below 1, such as 0.1");
        }
        if (arguments.has("--seed")) {
            options.seed = arguments.value("--seed").toULongLong(&ok);
            if (!ok)
                throw ToolError(ExitUsage, "--seed needs a whole number of 0 or more");
        }

        auto session = context.logon();
        auto store = findStoreOrNull(*session, target.store);
        // A missing store is added with kind 2. An existing store is used whatever its kind.
        if (!store)
            store = addStore(context, *session, target.store, 2);
        auto folder = folderOrNewContactFolder(context, *store, target.path);
        SampleContacts generator(options);
        // writeContacts keeps asking the callback for records until generator.next returns false,
        // and returns how many it wrote.
        const qint64 written = writeContacts(*store, *folder, [&](contacts::ContactRecord& record) {
            return generator.next(record);
        });
        // The duplicate count comes from the generator's plan, not from counting the written
        // records.
        context.out << QString("Added %1 contacts (%2 of them duplicates) to %3.\n")
                           .arg(written)
                           .arg(generator.plannedDuplicates())
                           .arg(storeOperation([&] { return folder->folderPath(); }));
        return ExitOk;
    }
};

} // namespace

std::unique_ptr<Command> makeSampleCommand() {
    return std::make_unique<SampleCommand>();
}

} // namespace twsp::storetool
