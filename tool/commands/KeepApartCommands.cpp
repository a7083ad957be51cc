// keep-apart, kept-apart: the items that are not duplicates of each other, which every
// duplicate search keeps out of one group (the results tree's "Not Duplicates").
#include "../Command.h"
#include "../StoreAccess.h"
#include "corre/EntryIds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

namespace twsp::storetool {

namespace {

// The store ID in an item's entry ID; ToolError(ExitUsage) for any other text.
QString storeOfItem(const QString& entryId) {
    // Accepted only when the text parses as an entry ID tagged as an item; its store ID is what
    // lets every ID be checked against one store before logon.
    const auto parsed = corre::parseEntryId(entryId);
    if (!parsed || parsed->tag != corre::ObjectTag::Item)
        throw ToolError(ExitUsage, QString("\"%1\" is not the entry ID of an item").arg(entryId));
    return parsed->storeId;
}

// A store that cannot be opened from a given ID is reported as ExitNotFound, since the ID came
// from the command line.
std::unique_ptr<outlook::Store> openStoreOf(outlook::Session& session, const QString& storeId) {
    try {
        return session.openStore(storeId);
    } catch (const outlook::Error& e) {
        throw ToolError(ExitNotFound, e.message());
    }
}

// The item's subject, or nothing when the store no longer has it.
std::optional<QString> subjectOf(outlook::Session& session, const QString& entryId,
                                 const QString& storeId) {
    try {
        // Any outlook::Error when opening the item counts as the item being gone, so listings
        // continue past deleted items.
        return session.openItem(entryId, storeId)->subject();
    } catch (const outlook::Error&) {
        return std::nullopt;
    }
}

class KeepApartCommand : public Command {
public:
    QString name() const override { return "keep-apart"; }
    QString synopsis() const override { return "keep-apart ENTRYID ENTRYID [ENTRYID...]"; }
    QString description() const override {
        return "Records that the items ENTRYID (at least two, all of one store) are not "
               "duplicates of each other, as the results tree's \"Not Duplicates\" does: no "
               "later search puts any two of them into one group, not even through a third "
               "item; each still joins groups with other items. The store keeps every pair "
               "among them (a card of an address book by its UID, so that the pair outlives "
               "a sync). Prints a line per pair: subjects and entry IDs.";
    }
    OptionSpec options() const override { return {}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        QStringList ids;
        // IDs are trimmed and uppercased before duplicates are dropped, so "ab12" and "AB12 "
        // count once; two spellings of one item then fail the at-least-two check.
        for (const QString& id : arguments.positional)
            if (!ids.contains(id.trimmed().toUpper()))
                ids << id.trimmed().toUpper();
        if (ids.size() < 2)
            throw ToolError(ExitUsage, "keep-apart needs the entry IDs of at least two items");
        // Every ID must name the first ID's store, which is checked before logging on.
        const QString storeId = storeOfItem(ids.first());
        for (const QString& id : ids)
            if (storeOfItem(id) != storeId)
                throw ToolError(ExitUsage, "the items kept apart must be in one store");
        auto session = context.logon();
        auto store = openStoreOf(*session, storeId);
        QStringList subjects;
        // Every item must still exist; subjects are collected in the order of ids so the printing
        // below can index both lists alike.
        for (const QString& id : ids) {
            const std::optional<QString> subject = subjectOf(*session, id, storeId);
            if (!subject)
                throw ToolError(ExitNotFound, QString("the store \"%1\" has no item %2")
                                                  .arg(store->name(), id));
            subjects << *subject;
        }
        // Every unordered pair is stored: n items give n(n-1)/2 pairs, e.g. three IDs give 1-2,
        // 1-3 and 2-3.
        std::vector<outlook::ItemPair> pairs;
        for (qsizetype i = 0; i < ids.size(); ++i)
            for (qsizetype j = i + 1; j < ids.size(); ++j)
                pairs.push_back({ids[i], ids[j]});
        // All pairs go to the store in one call; the 0 returned only gives storeOperation a value
        // type.
        storeOperation([&] {
            store->keepApart(pairs);
            return 0;
        });
        // Lines are printed only after the store has accepted the pairs, in the same order as the
        // pairs were built.
        for (qsizetype i = 0; i < ids.size(); ++i)
            for (qsizetype j = i + 1; j < ids.size(); ++j)
                context.out << "kept apart\t" << subjects[i] << "\t" << ids[i] << "\t"
                            << subjects[j] << "\t" << ids[j] << "\n";
        return ExitOk;
    }
};

class KeptApartCommand : public Command {
public:
    QString name() const override { return "kept-apart"; }
    QString synopsis() const override {
        return "kept-apart [--store NAME] [--forget ENTRYID...] [--format text|json]";
    }
    QString description() const override {
        return "Lists the pairs of items kept apart (not duplicates of each other) of every "
               "store, or of the store NAME: store, then subject and entry ID of each item "
               "(a subject \"-\" for an item the store no longer has). With --forget, forgets "
               "instead every pair that names one of the items ENTRYID, so that searches may "
               "group them again, and prints how many pairs went.";
    }
    OptionSpec options() const override { return {{"--store", "--format"}, {"--forget"}}; }
    int run(CommandContext& context, const Arguments& arguments) override {
        // The format is checked first, so both the listing and --forget refuse an unknown one.
        const QString format = arguments.has("--format") ? arguments.value("--format") : "text";
        if (format != "text" && format != "json")
            throw ToolError(ExitUsage, QString("unknown format \"%1\" (text or json)").arg(format));
        // --forget is a flag; the entry IDs to forget are the positional values.
        if (arguments.has("--forget"))
            return forget(context, arguments, format);
        if (!arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "kept-apart takes entry IDs only with --forget");

        auto session = context.logon();
        std::vector<std::unique_ptr<outlook::Store>> stores;
        int code = ExitOk;
        if (arguments.has("--store")) {
            stores.push_back(findStore(*session, arguments.required("--store")));
        } else {
            // Stores are opened one at a time: a store that refuses is reported and skipped, the
            // exit code becomes ExitStoreFailure, and the remaining stores are still listed.
            const int count = storeOperation([&] { return session->stores()->count(); });
            for (int i = 1; i <= count; ++i) {
                try {
                    stores.push_back(session->stores()->item(i));
                } catch (const outlook::Error& e) {
                    refused(context, e, code);
                }
            }
        }
        QJsonArray list;
        int pairs = 0;
        for (auto& store : stores) {
            std::vector<outlook::ItemPair> kept;
            try {
                // A store whose pairs cannot be read is reported and skipped the same way.
                kept = store->keptApart();
            } catch (const outlook::Error& e) {
                refused(context, e, code);
                continue;
            }
            const QString storeId = store->entryId();
            for (const outlook::ItemPair& pair : kept) {
                // The count includes pairs whose items the store no longer has.
                ++pairs;
                const std::optional<QString> first = subjectOf(*session, pair.first, storeId);
                const std::optional<QString> second = subjectOf(*session, pair.second, storeId);
                if (format == "json") {
                    // Each item carries its entry ID and whether it exists; the subject appears
                    // only for an existing item.
                    const auto item = [](const QString& id, const std::optional<QString>& s) {
                        QJsonObject o{{"entryId", id}, {"exists", s.has_value()}};
                        if (s)
                            o.insert("subject", *s);
                        return o;
                    };
                    list.append(QJsonObject{{"store", store->name()},
                                            {"first", item(pair.first, first)},
                                            {"second", item(pair.second, second)}});
                } else {
                    // A missing item's subject prints as "-".
                    context.out << store->name() << "\t" << first.value_or("-") << "\t"
                                << pair.first << "\t" << second.value_or("-") << "\t"
                                << pair.second << "\n";
                }
            }
        }
        if (format == "json")
            context.out << QJsonDocument(QJsonObject{{"pairs", list}, {"count", pairs}})
                               .toJson(QJsonDocument::Indented);
        else
            context.out << QString("%1 pairs kept apart\n").arg(pairs);
        // ExitOk unless some store refused, in which case the listing above may be incomplete.
        return code;
    }

private:
    static void refused(CommandContext& context, const outlook::Error& e, int& code) {
        // Standard output is flushed before the message so both appear in order when they share
        // one terminal.
        context.out.flush();
        context.err << "twsp-store: " << e.message() << "\n";
        context.err.flush();
        code = ExitStoreFailure;
    }

    static int forget(CommandContext& context, const Arguments& arguments, const QString& format) {
        if (arguments.positional.isEmpty())
            throw ToolError(ExitUsage, "--forget needs the entry IDs of the items to forget");
        // std::map groups the IDs by store ID, so each store is opened once, in sorted order of
        // store IDs.
        std::map<QString, QStringList> byStore;
        for (const QString& given : arguments.positional) {
            const QString id = given.trimmed().toUpper();
            byStore[storeOfItem(id)] << id;
        }
        auto session = context.logon();
        std::unique_ptr<outlook::Store> named;
        if (arguments.has("--store")) {
            named = findStore(*session, arguments.required("--store"));
            // With --store, the IDs must form exactly one group whose store ID equals that store's
            // entry ID.
            if (byStore.size() != 1 || byStore.begin()->first != named->entryId())
                throw ToolError(ExitUsage, QString("the items are not all of the store \"%1\"")
                                               .arg(named->name()));
        }
        int forgotten = 0;
        for (const auto& entry : byStore) {
            const QStringList& ids = entry.second;
            // The store named by --store is moved into the single iteration; otherwise each store
            // is opened by ID, giving ExitNotFound when it cannot be.
            auto store = named ? std::move(named) : openStoreOf(*session, entry.first);
            // Each store reports how many pairs it dropped, and the counts are summed over all
            // stores.
            forgotten += storeOperation([&] { return store->forgetKeptApart(ids); });
        }
        if (format == "json")
            context.out << QJsonDocument(QJsonObject{{"forgotten", forgotten}})
                               .toJson(QJsonDocument::Indented);
        else
            context.out << QString("%1 pairs forgotten\n").arg(forgotten);
        return ExitOk;
    }
};

} // namespace

std::unique_ptr<Command> makeKeepApartCommand() {
    return std::make_unique<KeepApartCommand>();
}
std::unique_ptr<Command> makeKeptApartCommand() {
    return std::make_unique<KeptApartCommand>();
}

} // namespace twsp::storetool
