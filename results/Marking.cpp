/*
 * Turns "Mark as duplicates" choices into rules and compares two item records under a rule. Of
 * each compared pair, the lower-ranking member is ticked as a duplicate. markNewMember runs that
 * comparison for the newest group member. ResultsTree calls markComparison directly when it
 * initialises an item row and when it picks a keeper after a row leaves its group.
 */
#include "results/Marking.h"

#include "foldertree/CorTree.h"

#include <cassert>

namespace twsp {

using foldertree::CompareDateTimes;
using foldertree::CompareIntegers;

const std::vector<const char*>& markRuleCaptions() {
    static const std::vector<const char*> captions = {
        "Oldest Items (according to Last Modification Time)",
        "Oldest Items (according to Creation Time)",
        "Smallest Items (according to Size)",
        "Newest Items (according to Last Modification Time)",
        "Newest Items (according to Creation Time)",
        "Largest Items (according to Size)",
        "Items containing more empty fields",
        "Items containing less empty fields",
    };
    return captions;
}

MarkRule markRuleFromIndex(int index) {
    // Only 0..6 are checked; index 7 and any other value, such as -1, give LessEmptyFields. Index
    // 3, for example, gives NewestByLastModification.
    if (index < int(MarkRule::OldestByLastModification) || index > int(MarkRule::MoreEmptyFields))
        return MarkRule::LessEmptyFields;
    return MarkRule(index);
}

bool countsEmptyFields(MarkRule rule) {
    return rule == MarkRule::MoreEmptyFields || rule == MarkRule::LessEmptyFields;
}

int markComparison(MarkRule rule, const TTreeData& added, const TTreeData& earlier) {
    const TTreeData& n = added;
    const TTreeData& p = earlier;
    // The "Newest", "Largest" and "MoreEmptyFields" cases pass the records in swapped order, so
    // the same result 1 still means the earlier member is the duplicate, but the ranking is
    // reversed.
    switch (rule) {
    case MarkRule::OldestByLastModification:
        return CompareDateTimes(n.LastModificationTime, p.LastModificationTime);
    case MarkRule::OldestByCreation:
        return CompareDateTimes(n.CreationTime, p.CreationTime);
    case MarkRule::Smallest:
        return CompareIntegers(n.Size, p.Size);
    case MarkRule::NewestByLastModification:
        return CompareDateTimes(p.LastModificationTime, n.LastModificationTime);
    case MarkRule::NewestByCreation:
        return CompareDateTimes(p.CreationTime, n.CreationTime);
    case MarkRule::Largest:
        return CompareIntegers(p.Size, n.Size);
    case MarkRule::MoreEmptyFields:
        return CompareIntegers(p.EmptyFields, n.EmptyFields);
    case MarkRule::LessEmptyFields:
        // Breaks out to the final return, which also answers any value outside the enumerators.
        break;
    }
    return CompareIntegers(n.EmptyFields, p.EmptyFields);
}

void markNewMember(MarkRule rule, std::span<const TTreeData* const> members,
                   std::vector<bool>& ticked) {
    assert(ticked.size() == members.size());
    if (members.empty())
        return;
    const std::size_t last = members.size() - 1;
    // Counts down from last-1 to 0 without the unsigned index wrapping. With three members it
    // visits 1 then 0; with one member it does nothing.
    for (std::size_t i = last; i-- > 0;) {
        if (markComparison(rule, *members[last], *members[i]) == 1)
            ticked[i] = true;
        else
            ticked[last] = true;
    }
}

} // namespace twsp
