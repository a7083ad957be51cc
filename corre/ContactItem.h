#pragma once
// Contact records (the neutral form of a vCard or CSV contact) to and from contact
// items: what an import writes, what an export and a CardDAV address book read.

#include "ContactRecord.h"
#include "outlook/Outlook.h"

#include <vector>

namespace corre {

// Sets the record's properties and kept lines on a contact item (not saved). Throws
// outlook::Error for a name that is no settable contact property or a value it
// cannot take.
void fillItem(outlook::Item& item, const twsp::contacts::ContactRecord& record);
// Reads every contact property that is set, and the kept lines, of a contact item.
// Record values are texts: dates as "YYYY-MM-DD", numbers in decimal.
twsp::contacts::ContactRecord readItem(const outlook::Item& item);

// The same at the level of an item's stored values (indexed by Catalog::columns()),
// for code of the store that writes items without item objects. `values` must hold
// one value per stored column; every settable contact property is set from the record
// (or emptied when the record has no value for it).
void recordToValues(const twsp::contacts::ContactRecord& record,
                    std::vector<outlook::Value>& values);
twsp::contacts::ContactRecord recordFromValues(const std::vector<outlook::Value>& values);

} // namespace corre
