#pragma once
// The duplicate search of the find and remove commands: the options they share and
// the application's search run on the named folders of one store.

#include "Command.h"
#include "search/SearchRun.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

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

// The options of the search: --store, --folder, --fields, --mode, --rule (valued) and
// --same-folder (a flag).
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

// Runs the search of the request into `results`, its rows ticked by the request's
// marking rule. ToolError(ExitNotFound) for an unknown store or folder.
void searchFolders(outlook::Session& session, const SearchRequest& request, ResultsTree& results);

} // namespace twsp::storetool
