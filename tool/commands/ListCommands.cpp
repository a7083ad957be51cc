// stores, folders: what the profile holds.
#include "../Command.h"
#include "../StoreAccess.h"

#include <QLocale>

namespace twsp::storetool {

namespace {

// Formats with a fixed English (United States) locale, so 1234567 always becomes "1,234,567"
// whatever the system locale is. The same string is used to measure the Items column and to print
// it, so the widths match.
QString grouped(qint64 n) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

// A store whose file is refused is reported; the command lists the others and ends
// with ExitStoreFailure.
void reportRefused(CommandContext& context, const outlook::Error& e, int& code) {
    // Flushes the normal output first, so the lines already listed come before the error message
    // when both streams go to one terminal.
    context.out.flush();
    context.err << "twsp-store: " << e.message() << "\n";
    context.err.flush();
    // Only records the failure. The caller's loop goes on with the next store, and the command
    // returns this code at its end.
    code = ExitStoreFailure;
}

// Hands every store of the profile that opens to `use`, in profile order.
template <class Use>
void forEachStore(CommandContext& context, outlook::Session& session, int& code, Use&& use) {
    // The count is read through storeOperation and outside the per-store try, so a failure here
    // ends the command instead of being reported for one store.
    const int count = storeOperation([&] { return session.stores()->count(); });
    // The store collection is 1-based: item(1) to item(count).
    for (int i = 1; i <= count; ++i) {
        try {
            // Both opening the store and the work in `use` sit inside the try. An outlook::Error
            // from either is reported for that store and the loop moves on.
            use(session.stores()->item(i));
        } catch (const outlook::Error& e) {
            reportRefused(context, e, code);
        }
    }
}

class StoresCommand : public Command {
public:
    QString name() const override { return "stores"; }
    QString synopsis() const override { return "stores"; }
    QString description() const override {
        return "Lists the profile's message stores: name and store kind (1 and 2 are "
               "personal-folders stores, loaded at start-up; other kinds load when expanded).";
    }
    OptionSpec options() const override { return {}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "stores takes no arguments");
        auto session = context.logon();
        int code = ExitOk;
        // The lambda takes each store by value, so each store is released once its line has been
        // written.
        forEachStore(context, *session, code, [&](std::unique_ptr<outlook::Store> store) {
            context.out << store->name() << "\tkind " << store->kind() << "\n";
        });
        return code;
    }
};

// One row of the folders table. `count` holds the items directly in the folder, not those in its
// subfolders.
struct FolderLine {
    QString path;
    QString type;
    qint64 count = 0;
};

// Walks depth-first and adds a parent's row before the rows of its subfolders. The folder passed
// in gets no row itself. For example, a top folder holding "Inbox", which holds "Work", yields
// "Inbox" and then "Inbox/Work".
void collect(outlook::Folder& folder, const QString& prefix, QList<FolderLine>& lines) {
    auto folders = folder.folders();
    // The folder collection is walked with getFirst/getNext until a null folder comes back.
    for (auto f = folders->getFirst(); f; f = folders->getNext()) {
        const QString path = prefix.isEmpty() ? f->name() : prefix + '/' + f->name();
        lines.append({path, itemTypeName(f->defaultItemType()), f->items()->count()});
        collect(*f, path, lines);
    }
}

class FoldersCommand : public Command {
public:
    QString name() const override { return "folders"; }
    QString synopsis() const override { return "folders [--store NAME]"; }
    QString description() const override {
        return "Lists the folders of every store (or of the store NAME) below its top folder: "
               "folder path, item type and number of items.";
    }
    OptionSpec options() const override { return {{"--store"}, {}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "folders takes no arguments besides --store NAME");
        auto session = context.logon();
        // Stores are gathered first, so that the named store and the full list share one printing
        // loop.
        std::vector<std::unique_ptr<outlook::Store>> stores;
        int code = ExitOk;
        // An error from findStore for a named store is not caught here and does not go through
        // reportRefused.
        if (arguments.has("--store"))
            stores.push_back(findStore(*session, arguments.required("--store")));
        else
            forEachStore(context, *session, code, [&](std::unique_ptr<outlook::Store> store) {
                stores.push_back(std::move(store));
            });
        bool first = true;
        for (auto& store : stores) {
            // `lines` is fresh for each store, so when reading fails partway through, the rows
            // already gathered for that store are dropped along with it.
            QList<FolderLine> lines;
            try {
                auto root = store->rootFolder();
                collect(*root, {}, lines);
            } catch (const outlook::Error& e) {
                reportRefused(context, e, code);
                continue;
            }
            // The starting widths 6 and 5 are the lengths of the headers "Folder" and "Items", so
            // each header always fits. A path such as "Inbox/Work" (10 characters) widens the
            // Folder column to 10.
            qsizetype pathWidth = 6, countWidth = 5;
            for (const FolderLine& l : lines) {
                pathWidth = std::max(pathWidth, l.path.size());
                countWidth = std::max(countWidth, grouped(l.count).size());
            }
            // Puts a blank line between store blocks but none before the first block.
            if (!first)
                context.out << "\n";
            first = false;
            context.out << store->name() << "\n";
            // The Type column is padded to 11 characters, but leftJustified does not truncate
            // here. A longer type name therefore pushes that row's Items column to the right.
            context.out << "  " << QString("Folder").leftJustified(pathWidth) << "  "
                        << QString("Type").leftJustified(11) << "  "
                        << QString("Items").rightJustified(countWidth) << "\n";
            for (const FolderLine& l : lines)
                context.out << "  " << l.path.leftJustified(pathWidth) << "  "
                            << l.type.leftJustified(11) << "  "
                            << grouped(l.count).rightJustified(countWidth) << "\n";
        }
        return code;
    }
};

} // namespace

std::unique_ptr<Command> makeStoresCommand() {
    return std::make_unique<StoresCommand>();
}
std::unique_ptr<Command> makeFoldersCommand() {
    return std::make_unique<FoldersCommand>();
}

} // namespace twsp::storetool
