#pragma once
// The marking rules of the results tree: when an item row joins its group, it is
// compared with every earlier member, and of each pair the one that ranks lower by
// the chosen rule is ticked as a duplicate. Ticks are only ever set, so a group built
// row by row ends with exactly one unticked row.

#include "foldertree/TreeData.h"

#include <span>
#include <vector>

namespace twsp {

using foldertree::TTreeData;

// The "Mark as duplicates" choices; the values are the choices' indexes.
enum class MarkRule : int {
    OldestByLastModification = 0,
    OldestByCreation = 1,
    Smallest = 2,
    NewestByLastModification = 3,
    NewestByCreation = 4,
    Largest = 5,
    MoreEmptyFields = 6,
    LessEmptyFields = 7,
};

// The rule of a choice's index; any index outside 0..6 is LessEmptyFields.
MarkRule markRuleFromIndex(int index);

// The two rules that rank items by their empty fields, and so need their count.
bool countsEmptyFields(MarkRule rule);

// The captions of the choices, in index order.
const std::vector<const char*>& markRuleCaptions();

// -1, 0 or 1: 1 means the earlier member `earlier` is the duplicate; anything else
// means the new member `added` is.
int markComparison(MarkRule rule, const TTreeData& added, const TTreeData& earlier);

// Applies the rule for the last of `members` (the row just added) against every
// earlier member. `ticked` runs parallel to `members`; entries are only ever set.
void markNewMember(MarkRule rule, std::span<const TTreeData* const> members,
                   std::vector<bool>& ticked);

} // namespace twsp
