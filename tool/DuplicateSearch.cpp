#include "DuplicateSearch.h"

#include "StoreAccess.h"
#include "corre/Session.h"
#include "results/ResultsTree.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>
#include <vector>

namespace twsp::storetool {

namespace {

// The fields named on the command line: property names ("FirstName"), captions
// without the default mark ("First Name") or entry numbers (1 to 40), letter case
// ignored.
FieldTicks parseFields(const QString& list) {
    FieldTicks ticks;
    const auto& fields = contactFields();
    for (const QString& raw : list.split(u',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        bool isNumber = false;
        const int number = name.toInt(&isNumber);
        int found = -1;
        for (int p = 0; p < ContactFieldCount && found < 0; ++p) {
            QString caption = QString::fromLatin1(fields[size_t(p)].caption);
            if (caption.endsWith(QLatin1String(" *")))
                caption.chop(2);
            if ((isNumber && number == p + 1) ||
                name.compare(QLatin1String(fields[size_t(p)].property), Qt::CaseInsensitive) == 0 ||
                name.compare(caption, Qt::CaseInsensitive) == 0)
                found = p;
        }
        if (found < 0)
            throw ToolError(ExitUsage,
                            QString("unknown field \"%1\" (use a property name such as "
                                    "FirstName, or an entry number from 1 to 40; twsp-store "
                                    "fields lists them)")
                                .arg(name));
        ticks.set(size_t(found));
    }
    return ticks;
}

// The named folders in the order given; the search treats them as ticked nodes.
class NamedFolders final : public TickedFolderWalk {
public:
    std::vector<std::pair<QString, QString>> folders; // entry ID, store ID
    bool first() override {
        at_ = 0;
        return at_ < folders.size();
    }
    bool next() override { return ++at_ < folders.size(); }
    QString entryId() const override { return folders.at(at_).first; }
    QString storeId() const override { return folders.at(at_).second; }

private:
    size_t at_ = 0;
};

} // namespace

OptionSpec searchOptions() {
    return {{"--store", "--folder", "--fields", "--mode", "--rule"}, {"--same-folder"}};
}

QString searchSynopsis() {
    return "--store NAME --folder PATH [PATH...] [--fields NAME,...] [--mode detailed|fast] "
           "[--same-folder] [--rule N]";
}

QString searchOptionsDescription() {
    return "The marking rule N (0 to 7, default 0) ticks all but one item of each group; "
           "--fields names the fields compared (property names such as "
           "Email1Address,FirstName,LastName, the default, or entry numbers 1 to 40 of the "
           "field list); --mode chooses detailed (default) or fast; --same-folder finds "
           "duplicates only within each folder.";
}

SearchRequest searchRequest(const Arguments& arguments) {
    SearchRequest request;
    request.store = arguments.required("--store");
    request.paths = QStringList{arguments.required("--folder")} + arguments.positional;
    for (const QString& path : request.paths)
        folderNames(path);

    FixedSearchSettings& settings = request.settings;
    if (arguments.has("--fields"))
        settings.fields = parseFields(arguments.value("--fields"));
    const QString mode = arguments.has("--mode") ? arguments.value("--mode") : "detailed";
    if (mode == "detailed")
        settings.mode = SearchMode::Detailed;
    else if (mode == "fast")
        settings.mode = SearchMode::Fast;
    else
        throw ToolError(ExitUsage, "--mode is detailed or fast");
    settings.sameFolder = arguments.has("--same-folder");
    if (arguments.has("--rule")) {
        bool ok = false;
        const int rule = arguments.value("--rule").toInt(&ok);
        if (!ok || rule < 0 || rule > 7)
            throw ToolError(ExitUsage, "--rule needs a marking rule from 0 to 7");
        settings.rule = markRuleFromIndex(rule);
    }
    return request;
}

QString outputFormat(const Arguments& arguments) {
    const QString format = arguments.has("--format") ? arguments.value("--format") : "text";
    if (format != "text" && format != "json")
        throw ToolError(ExitUsage, "--format is text or json");
    return format;
}

void searchFolders(outlook::Session& session, const SearchRequest& request, ResultsTree& results) {
    auto store = findStore(session, request.store);
    NamedFolders folders;
    for (const QString& path : request.paths) {
        auto folder = findFolder(*store, path);
        if (!folder)
            throw ToolError(ExitNotFound,
                            QString("the store \"%1\" has no folder %2").arg(store->name(), path));
        // A folder named twice (such as "Contacts contacts") is searched once: searched
        // twice, each of its items would be its own duplicate.
        storeOperation([&] {
            std::pair<QString, QString> ids{folder->entryId(), folder->storeId()};
            if (std::find(folders.folders.begin(), folders.folders.end(), ids) ==
                folders.folders.end())
                folders.folders.push_back(std::move(ids));
        });
    }

    const MarkRule rule = request.settings.rule;
    results.setMarkRuleSource([rule] { return rule; });
    SearchLists lists;
    NoRunView view;
    bool cancel = false;
    SearchRun({session,
               folders,
               results,
               lists.originals,
               lists.tableFields,
               request.settings,
               view,
               {},
               cancel})
        .run();
    // The search skips a folder it cannot read and reads a folder through its index: the
    // results hold every item of the folders only if each folder reads whole.
    storeOperation([&] {
        for (const auto& [entryId, storeId] : folders.folders)
            corre::checkFolder(*session.openFolder(entryId, storeId));
    });
}

QJsonObject rowObject(const TTreeData& record) {
    return {{"subject", record.Subject}, {"folder", record.Folder}, {"entryId", record.EntryID}};
}

QJsonObject groupObject(const foldertree::TreeNode& group) {
    QJsonArray items;
    for (const foldertree::TreeNode* item = group.firstChild(); item; item = item->nextSibling()) {
        QJsonObject row = rowObject(item->data);
        row.insert("ticked", item->isChecked());
        items.append(row);
    }
    return {{"subject", group.data.Subject}, {"entryId", group.data.EntryID}, {"items", items}};
}

} // namespace twsp::storetool
