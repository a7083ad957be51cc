/*
 * Turns the find and remove commands' options into a SearchRequest, runs the application's
 * duplicate search on the named folders of one store, and renders the results. searchRequest
 * checks every option value before anything is opened. searchFolders resolves the store and
 * folders, drops repeated folders, and hands the rest to SearchRun as if they were ticked in the
 * folder tree; it then checks each folder again by its IDs. shownProperties and shownValues add
 * extra columns to the output. rowObject, groupObject and matchedOnArray give the JSON form.
 */
#include "DuplicateSearch.h"

#include "StoreAccess.h"
#include "corre/Catalog.h"
#include "corre/Session.h"
#include "outlook/NoDate.h"
#include "results/ResultsTree.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>
#include <vector>

namespace twsp::storetool {

namespace {

// The entry of the field list that a name given on the command line stands for: its
// property name ("FirstName"), its caption without the default mark ("First Name") or its
// entry number (1 to 40), letter case ignored; -1 for none.
int fieldPosition(const QString& name) {
    // Entries are tried in order, and the first match of any kind wins. Numbers are one-based, so
    // "1" is entry 0, and "first name" matches a caption "First Name *" once the mark is chopped.
    const auto& fields = contactFields();
    bool isNumber = false;
    const int number = name.toInt(&isNumber);
    for (int p = 0; p < ContactFieldCount; ++p) {
        QString caption = QString::fromLatin1(fields[size_t(p)].caption);
        if (caption.endsWith(QLatin1String(" *")))
            caption.chop(2);
        if ((isNumber && number == p + 1) ||
            name.compare(QLatin1String(fields[size_t(p)].property), Qt::CaseInsensitive) == 0 ||
            name.compare(caption, Qt::CaseInsensitive) == 0)
            return p;
    }
    return -1;
}

// The fields named on the command line (see fieldPosition).
FieldTicks parseFields(const QString& list) {
    FieldTicks ticks;
    // Empty pieces are skipped, so "FirstName,,LastName" and a trailing comma are accepted. A name
    // given twice sets the same tick, and an empty list gives no ticks.
    for (const QString& raw : list.split(u',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        const int found = fieldPosition(name);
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
    // first resets the position, so the list can be walked again; it returns false when no folder
    // was added.
    bool first() override {
        at_ = 0;
        return at_ < folders.size();
    }
    bool next() override { return ++at_ < folders.size(); }
    // Valid only after first or next returned true; vector::at throws std::out_of_range otherwise.
    QString entryId() const override { return folders.at(at_).first; }
    QString storeId() const override { return folders.at(at_).second; }

private:
    size_t at_ = 0;
};

} // namespace

OptionSpec searchOptions() {
    return {{"--store", "--folder", "--fields", "--mode", "--threshold", "--rule"},
            {"--same-folder"}};
}

QString searchSynopsis() {
    return "--store NAME --folder PATH [PATH...] [--fields NAME,...] "
           "[--mode detailed|fast|similar] [--threshold P] [--same-folder] [--rule N]";
}

QString searchOptionsDescription() {
    return "The marking rule N (0 to 7, default 0) ticks all but one item of each group; "
           "--fields names the fields compared (property names such as "
           "Email1Address,FirstName,LastName, the default, or entry numbers 1 to 40 of the "
           "field list); --mode chooses detailed (default: the fields equal, letter case "
           "ignored), fast (the same on the first 255 characters of each field) or similar "
           "(items alike by kind of field: nicknames, typing errors, sound, swapped names, "
           "phone numbers in other formats, e-mail case, abbreviated streets; with the default "
           "fields it compares the name, e-mail, phone, company and home and business address "
           "fields; items are grouped when their match probability reaches P, see --threshold); "
           "--threshold P (similar mode only, a probability above 0 and below 1, default " +
           QString::number(similar::defaultThreshold()) +
           ") needs groups to be that likely; --same-folder finds duplicates only within each "
           "folder.";
}

SearchRequest searchRequest(const Arguments& arguments) {
    SearchRequest request;
    request.store = arguments.required("--store");
    // --folder supplies the first path and the positional arguments the rest, keeping their
    // command-line order.
    request.paths = QStringList{arguments.required("--folder")} + arguments.positional;
    for (const QString& path : request.paths)
        folderNames(path);

    FixedSearchSettings& settings = request.settings;
    if (arguments.has("--fields"))
        settings.fields = parseFields(arguments.value("--fields"));
    // Without --mode the search is detailed; any other value than the three names is a usage
    // error.
    const QString mode = arguments.has("--mode") ? arguments.value("--mode") : "detailed";
    if (mode == "detailed")
        settings.mode = SearchMode::Detailed;
    else if (mode == "fast")
        settings.mode = SearchMode::Fast;
    else if (mode == "similar")
        settings.mode = SearchMode::Similar;
    else
        throw ToolError(ExitUsage, "--mode is detailed, fast or similar");
    if (arguments.has("--threshold")) {
        // This tests the mode already parsed, so --threshold without --mode, which means detailed,
        // is refused too.
        if (settings.mode != SearchMode::Similar)
            throw ToolError(ExitUsage, "--threshold is only for --mode similar");
        bool ok = false;
        const double threshold = arguments.value("--threshold").toDouble(&ok);
        // Written as a negated conjunction so that a NaN, which fails both comparisons, is
        // refused. Example: 0.9 passes, while 0 and 1 are refused.
        if (!ok || !(threshold > 0.0 && threshold < 1.0))
            throw ToolError(ExitUsage, "--threshold needs a probability above 0 and below 1, "
                                       "such as 0.9");
        settings.threshold = threshold;
    }
    settings.sameFolder = arguments.has("--same-folder");
    if (arguments.has("--rule")) {
        bool ok = false;
        const int rule = arguments.value("--rule").toInt(&ok);
        // Without --rule, settings.rule keeps whatever FixedSearchSettings starts with; a given
        // number goes through markRuleFromIndex.
        if (!ok || rule < 0 || rule > 7)
            throw ToolError(ExitUsage, "--rule needs a marking rule from 0 to 7");
        settings.rule = markRuleFromIndex(rule);
    }
    return request;
}

QString outputFormat(const Arguments& arguments) {
    // --format is not among searchOptions, so a command that reads it lists it in its own
    // OptionSpec.
    const QString format = arguments.has("--format") ? arguments.value("--format") : "text";
    if (format != "text" && format != "json")
        throw ToolError(ExitUsage, "--format is text or json");
    return format;
}

QJsonArray matchedOnArray(const std::vector<similar::Evidence>& evidence) {
    QJsonArray fields;
    for (const similar::Evidence& e : evidence)
        fields.append(QJsonObject{{"field", e.field},
                                  {"how", e.how},
                                  {"values", QJsonArray::fromStringList(e.values)}});
    return fields;
}

QStringList shownProperties(const QString& list) {
    QStringList properties;
    for (const QString& raw : list.split(u',', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        QString property;
        // The names --fields takes are tried first, so "1" means entry 1; only a name that matches
        // none of them is looked up in the catalogue.
        if (const int p = fieldPosition(name); p >= 0)
            property = QString::fromLatin1(contactFields()[size_t(p)].property);
        else if (const corre::PropertyDef* known = corre::Catalog::get().find(name))
            property = known->name;
        else
            throw ToolError(ExitUsage,
                            QString("--show: unknown field \"%1\" (use a name --fields takes or "
                                    "a property name such as HomeAddressCity)")
                                .arg(name));
        properties << property;
    }
    // A list made only of commas, or an empty one, gives no names and is refused.
    if (properties.isEmpty())
        throw ToolError(ExitUsage, "--show needs one field name or more");
    return properties;
}

QStringList shownValues(outlook::Session& session, const TTreeData& item,
                        const QStringList& properties) {
    QStringList values;
    // If the item cannot be opened, opened stays null and every value comes back empty, so the row
    // still has one value per property.
    std::unique_ptr<outlook::Item> opened;
    try {
        opened = session.openItem(item.EntryID, item.StoreID);
    } catch (const std::exception&) {
    }
    for (const QString& property : properties) {
        QString text;
        if (opened) {
            try {
                // Dates on or after the no-date day show as empty text, while every other kind of
                // value uses its display text.
                const outlook::Value value = opened->property(property);
                // Outlook's "no date" (4501-01-01) is an unset date.
                if (value.kind() != outlook::Value::Kind::DateTime ||
                    value.dateTime().days < outlook::kNoDate)
                    text = value.toDisplayText();
            } catch (const std::exception&) {
                // A property that the item's kind does not have: no value.
            }
        }
        values << text;
    }
    return values;
}

void searchFolders(outlook::Session& session, const SearchRequest& request, ResultsTree& results,
                   SimilarMatches* matches) {
    auto store = findStore(session, request.store);
    NamedFolders folders;
    for (const QString& path : request.paths) {
        // findFolder returns null for an unknown path, and that becomes ExitNotFound naming the
        // store and the path.
        auto folder = findFolder(*store, path);
        if (!folder)
            throw ToolError(ExitNotFound,
                            QString("the store \"%1\" has no folder %2").arg(store->name(), path));
        // A folder named twice (such as "Contacts contacts") is searched once: searched
        // twice, each of its items would be its own duplicate.
        storeOperation([&] {
            std::pair<QString, QString> ids{folder->entryId(), folder->storeId()};
            // Both IDs are compared as a pair; a path naming a folder already in the list adds
            // nothing.
            if (std::find(folders.folders.begin(), folders.folders.end(), ids) ==
                folders.folders.end())
                folders.folders.push_back(std::move(ids));
        });
    }

    const MarkRule rule = request.settings.rule;
    // The rule is captured by value, so the results tree can still call this after searchFolders
    // returns.
    results.setMarkRuleSource([rule] { return rule; });
    SearchLists lists;
    NoRunView view;
    // Nothing here sets cancel, so the run goes on to the end.
    bool cancel = false;
    SearchRun({session,
               folders,
               results,
               lists.originals,
               lists.tableFields,
               request.settings,
               view,
               {},
               cancel,
               [matches](RowRef row, const similar::Group& group) {
                   // Keyed by the group row's tree node; a null map drops the score and the
                   // evidence.
                   if (matches)
                       (*matches)[ResultsTree::node(row)] = {group.score, group.matchedOn};
               }})
        .run();
    // The search skips a folder it cannot read and reads a folder through its index: the
    // results hold every item of the folders only if each folder reads whole.
    storeOperation([&] {
        // Each folder is reopened by its stored IDs only after the run has finished.
        for (const auto& [entryId, storeId] : folders.folders)
            corre::checkFolder(*session.openFolder(entryId, storeId));
    });
}

QJsonObject rowObject(const TTreeData& record) {
    // Only these three fields are output; the store ID is left out.
    return {{"subject", record.Subject}, {"folder", record.Folder}, {"entryId", record.EntryID}};
}

QJsonObject groupObject(const foldertree::TreeNode& group) {
    QJsonArray items;
    // Each child of the group row is one item, in tree order, and its check state is output as
    // ticked.
    for (const foldertree::TreeNode* item = group.firstChild(); item; item = item->nextSibling()) {
        QJsonObject row = rowObject(item->data);
        row.insert("ticked", item->isChecked());
        items.append(row);
    }
    // The group's own subject and entry ID come from the group row itself.
    return {{"subject", group.data.Subject}, {"entryId", group.data.EntryID}, {"items", items}};
}

} // namespace twsp::storetool
