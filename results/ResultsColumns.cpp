/*
 * Gives the results tree its cell texts. Group rows show only their subject, plus the matched
 * fields in the Matched On column. Item rows show subject, folder, both times via FormatDateTime,
 * and the size.
 */
#include "results/ResultsColumns.h"

#include "results/DateTimeText.h"

namespace twsp {

QString sizeText(qint32 bytes) {
    // Integer division truncates toward zero: 2047 bytes gives "1 kb", and -1500 gives "-1 kb".
    return QString::number(bytes / 1024) + QStringLiteral(" kb");
}

QString resultsCellText(const TTreeData& record, ResultsRowKind kind, int column,
                        const QLocale& locale) {
    // NoColumn answers like SubjectColumn for both row kinds.
    if (column == NoColumn || column == SubjectColumn)
        return record.Subject;
    if (kind == ResultsRowKind::Group)
        return column == MatchedOnColumn ? record.MatchedOn : QString();
    switch (column) {
    case FolderColumn:
        return record.Folder;
    case CreationTimeColumn:
        return FormatDateTime(record.CreationTime, locale);
    case LastModificationTimeColumn:
        return FormatDateTime(record.LastModificationTime, locale);
    case SizeColumn:
        return sizeText(record.Size);
    default:
        return {};
    }
}

} // namespace twsp
