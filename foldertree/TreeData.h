#pragma once
// The record carried by every node of both trees (folders and results). A node's
// record is created empty together with the node and destroyed with it.

#include <QString>
#include <QtGlobal>

namespace foldertree {

struct TTreeData {
    // Outlook item-type code 0..7; also the index into the shared image list.
    quint8 DefaultItemType = 0;
    QString Subject{};
    QString Folder{};
    QString EntryID{};
    // Folder tree: "EX" on a store node whose folders are not loaded yet; never empty
    // on a folder node.
    QString StoreID{};
    QString Restore{};
    // Days since 30 December 1899; the fraction is the time of day.
    double CreationTime = 0.0;
    double LastModificationTime = 0.0;
    qint32 Size = 0;
    qint32 EmptyFields = 0;
    // Results tree, group rows of a "Similar" search: why the items were matched.
    QString MatchedOn{};
};

} // namespace foldertree
