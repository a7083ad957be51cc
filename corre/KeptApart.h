#pragma once
// Pairs of a store's items that the user said are not duplicates of each other. They
// live in the table kept_apart of the store file, made by the first pair: each row
// names two items by their lasting identities, "item:<row ID>" (row IDs are never
// reused) or, for a card of an address book that has one, "uid:<the card's UID>", so
// that a pair outlives a reload that gives the card a new item. Older versions of the
// library pass the table over.

#include "outlook/Outlook.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace corre {

class StoreFile;

// The pairs by the entry IDs the items have now: a card's UID stands for every item of
// the store that holds a card with that UID. Pairs of UIDs no card has now are left out.
std::vector<outlook::ItemPair> keptApartPairs(StoreFile& file);
// Records the pairs (entry IDs of this store's items) in one change. Throws
// outlook::Error, recording nothing, when an entry ID does not name an item of the store.
void keepApart(StoreFile& file, const std::vector<outlook::ItemPair>& pairs);
// Forgets every pair that names one of the items (by entry ID or by its card's UID);
// gives how many went.
int forgetKeptApart(StoreFile& file, const QStringList& entryIds);

// The value of a vCard's UID line (folded lines joined), or empty when it has none.
QString cardUid(QStringView card);

} // namespace corre
