#pragma once
// The duplicate search of the find and remove commands: the options they share and
// the application's search run on the named folders of one store.

#include "Command.h"
#include "search/SearchRun.h"
#include "search/similar/SimilarSearch.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <unordered_map>
#include <vector>

namespace foldertree {
class TreeNode;
}

namespace twsp {
class ResultsTree;
}

namespace twsp::storetool {

// What the search options ask for.
struct SearchRequest {
    QString store;
    QStringList paths; // --folder PATH and the PATHs after it, in that order
    FixedSearchSettings settings;
};

// The options of the search: --store, --folder, --fields, --mode, --threshold, --rule
// (valued) and --same-folder (a flag).
OptionSpec searchOptions();
// "--store NAME --folder PATH [PATH...] [--fields NAME,...] ...", for a synopsis.
QString searchSynopsis();
// What the search options do, for a command's description in --help.
QString searchOptionsDescription();
// ToolError(ExitUsage) for a missing store or folder or a bad value.
SearchRequest searchRequest(const Arguments& arguments);

// --format: "text" (the default) or "json"; ToolError(ExitUsage) otherwise.
QString outputFormat(const Arguments& arguments);

// A result row as the commands' JSON shows it: subject, folder and entry ID.
QJsonObject rowObject(const TTreeData& record);
// A group row of the results as find's JSON shows it: subject, entry ID and its item
// rows, each with whether it is ticked.
QJsonObject groupObject(const foldertree::TreeNode& group);

// What a similar search says of a group row: its match probability and the fields its
// items were matched on.
struct SimilarMatch {
    double score = 0;
    std::vector<similar::Evidence> matchedOn;
};
using SimilarMatches = std::unordered_map<const foldertree::TreeNode*, SimilarMatch>;

// The "matchedOn" of a group in JSON: {"field", "how", "values"} for each field.
QJsonArray matchedOnArray(const std::vector<similar::Evidence>& evidence);

// The properties that --show names: the names --fields takes, or any property name the
// store knows (such as HomeAddressCity), each given back as its property name.
// ToolError(ExitUsage) for a name that is neither.
QStringList shownProperties(const QString& list);
// The values of these properties of an item, in order, as text ("" where the item has
// no value or no such property). ToolError never: an item that cannot be read gives "".
QStringList shownValues(outlook::Session& session, const TTreeData& item,
                        const QStringList& properties);

// Runs the search of the request into `results`, its rows ticked by the request's
// marking rule. ToolError(ExitNotFound) for an unknown store or folder. In similar mode
// `matches` (when given) gets the score and the fields of every group row.
void searchFolders(outlook::Session& session, const SearchRequest& request, ResultsTree& results,
                   SimilarMatches* matches = nullptr);

} // namespace twsp::storetool
