#include "results/ResultsColumns.h"

#include "results/DateTimeText.h"
#include "results/RowText.h"

namespace twsp {

int CompareIntegers(qint32 a, qint32 b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

QString sizeText(qint32 bytes) {
    return QString::number(bytes / 1024) + QStringLiteral(" kb");
}

QString resultsCellText(const TTreeData& record, ResultsRowKind kind, int column,
                        const QLocale& locale) {
    if (column == NoColumn || column == SubjectColumn)
        return record.Subject;
    if (kind == ResultsRowKind::Group)
        return {};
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

int resultsImageIndex(const TTreeData& record, int column) {
    return column == NoColumn || column == SubjectColumn ? int(record.DefaultItemType) : -1;
}

int CompareTreeNodes(const TTreeData& a, const TTreeData& b, int column) {
    switch (column) {
    case NoColumn:
    case SubjectColumn:
        return compareRowTexts(a.Subject, b.Subject);
    case FolderColumn:
        return compareRowTexts(a.Folder, b.Folder);
    case CreationTimeColumn:
        return compareDateTimes(a.CreationTime, b.CreationTime);
    case LastModificationTimeColumn:
        return compareDateTimes(a.LastModificationTime, b.LastModificationTime);
    case SizeColumn:
        return CompareIntegers(a.Size, b.Size);
    default:
        return 0;
    }
}

} // namespace twsp
