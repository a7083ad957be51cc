#pragma once
// Building results trees the way the duplicate index does, and writing them as
// indented text for comparison.

#include "results/ResultsTree.h"

#include <QAbstractItemModel>
#include <QString>
#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace twsp::testing {

// One member of a group, as the index fills its row.
struct Member {
    QString subject;
    double lastModification = 0;
    double creation = 0;
    qint32 size = 0;
    qint32 emptyFields = 0;
    QString entryId = {};
};

// Adds one item row for `member` to the group whose original has `originalEntryId`,
// making the group (subject of the member) when there is none, in one batch: the
// steps the duplicate index takes for a duplicate.
RowRef addMember(ResultsTree& tree, const QString& originalEntryId, const Member& member);

// Every row, two blanks per level: "[x] " ticked, "[ ] " unticked, nothing for a row
// without check box, then the subject.
QString treeText(const ResultsTree& tree);

// Every row of the model, expanded or not: the check mark as above, then the texts of
// all columns joined by " | ".
QString modelText(const QAbstractItemModel& model);

} // namespace twsp::testing
