#pragma once
// Keeps the items of every kept-apart pair (Store::keptApart) out of one group of
// duplicates, even through a third item. A key can then have several groups, each
// named by its original: an item joins the first group of its key that holds none of
// the items it is kept apart from, else it is the original of a new group of that key.
// Only items that belong to some pair are followed; any other item joins the key's
// first group, as without pairs.

#include "outlook/Outlook.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace twsp {

class KeptApartGroups {
public:
    // The pairs of the store being searched; the groups are forgotten.
    void setPairs(const std::vector<outlook::ItemPair>& pairs);
    bool empty() const { return partners_.isEmpty(); }
    // Forgets the groups, keeps the pairs (the duplicate index was cleared).
    void clearGroups();

    // Where `entryId` goes, given what the key index said: `firstOriginal` is the
    // original of the key's first group, or nothing when the item is that original
    // itself. Gives the original of the group the item joins, or nothing when it is
    // the original of a group (no row yet).
    std::optional<QString> place(const std::optional<QString>& firstOriginal,
                                 const QString& entryId);

private:
    // Each item of a pair with the items it is kept apart from.
    QHash<QString, QStringList> partners_;
    // The group (its original) of every item met that has partners.
    QHash<QString, QString> groupOf_;
    // The originals of a key's groups after the first, by the first's original.
    QHash<QString, QStringList> laterOriginals_;
};

} // namespace twsp
