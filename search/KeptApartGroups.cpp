/*
 * setPairs builds a two-way partner map. place is called once per item with its key's first
 * original, and groupOf_ records the group of every followed item, so later items can test whether
 * a group already holds one of their partners.
 */
#include "search/KeptApartGroups.h"

namespace twsp {

void KeptApartGroups::setPairs(const std::vector<outlook::ItemPair>& pairs) {
    partners_.clear();
    for (const outlook::ItemPair& pair : pairs) {
        // An item paired with itself cannot be kept apart from itself.
        if (pair.first == pair.second)
            continue;
        // Both directions are stored, so looking up either item finds the other.
        partners_[pair.first].append(pair.second);
        partners_[pair.second].append(pair.first);
    }
    clearGroups();
}

void KeptApartGroups::clearGroups() {
    groupOf_.clear();
    laterOriginals_.clear();
}

std::optional<QString> KeptApartGroups::place(const std::optional<QString>& firstOriginal,
                                              const QString& entryId) {
    const auto partners = partners_.constFind(entryId);
    if (!firstOriginal) {
        // The first original is recorded only when it has partners; other items are never looked
        // up.
        if (partners != partners_.cend())
            groupOf_.insert(entryId, entryId);
        return std::nullopt;
    }
    if (partners == partners_.cend())
        return firstOriginal;
    const auto holdsPartner = [&](const QString& group) {
        for (const QString& partner : *partners) {
            const auto at = groupOf_.constFind(partner);
            if (at != groupOf_.cend() && *at == group)
                return true;
        }
        return false;
    };
    // Example: A is the original and B is paired with A. groupOf_[A] is A, and no later group
    // exists, so B becomes a new original listed under A. C, paired only with B, then joins A's
    // group.
    if (!holdsPartner(*firstOriginal)) {
        groupOf_.insert(entryId, *firstOriginal);
        return firstOriginal;
    }
    QStringList& later = laterOriginals_[*firstOriginal];
    for (const QString& group : std::as_const(later)) {
        if (!holdsPartner(group)) {
            groupOf_.insert(entryId, group);
            return group;
        }
    }
    // The new group is filed under the key's first original, so items that come later test it too.
    later.append(entryId);
    groupOf_.insert(entryId, entryId);
    return std::nullopt;
}

} // namespace twsp
