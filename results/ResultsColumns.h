#pragma once
// The columns of the results tree: captions, initial widths, cell texts, images and
// the comparison that sorting by a column uses.

#include "foldertree/TreeData.h"

#include <QLocale>
#include <QString>
#include <array>

namespace twsp {

using foldertree::TTreeData;

// The tree asks with NoColumn for a row's main text or comparison without naming a
// column; it behaves as SubjectColumn.
enum ResultsColumn : int {
    NoColumn = -1,
    SubjectColumn = 0,
    FolderColumn = 1,
    CreationTimeColumn = 2,
    LastModificationTimeColumn = 3,
    SizeColumn = 4,
    // Group rows of a "Similar" search: the fields the items were matched on. Shown only
    // after a search in that mode.
    MatchedOnColumn = 5,
};
inline constexpr int resultsColumnCount = 6;

struct ResultsColumnSpec {
    const char* caption;
    int initialWidth;
};
inline constexpr std::array<ResultsColumnSpec, resultsColumnCount> resultsColumns = {{
    {"Subject", 184},
    {"Folder", 48},
    {"Creation Time", 120},
    {"Last Modification Time", 120},
    {"Size", 48},
    {"Matched On", 360},
}};

// Group rows sit at level 0, item rows at level 1.
enum class ResultsRowKind { Group, Item };

// The Size column: whole kilobytes (remainder dropped, toward zero) and " kb".
QString sizeText(qint32 bytes);

// The text of a cell; any column outside the six gives empty text. Images and the
// comparison by column are the shared tree routines (foldertree/CorTree.h:
// GetTreeImageIndex, CompareTreeNodes).
QString resultsCellText(const TTreeData& record, ResultsRowKind kind, int column,
                        const QLocale& locale = QLocale());

} // namespace twsp
