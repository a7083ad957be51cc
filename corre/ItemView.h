#pragma once
// How an item reads to a person: its non-empty fields as captions and texts, and
// the self-contained HTML page that "save as" writes and the preview shows.

#include "outlook/Outlook.h"

#include <QString>
#include <utility>
#include <vector>

namespace corre {

struct ItemField {
    QString caption;
    QString text;
};

// The item's non-empty fields in the order of its kind's property list.
std::vector<ItemField> describeItem(outlook::Item& item);
// The item's title: its subject, else its full name, else "(no subject)".
QString itemTitle(outlook::Item& item);
// A complete HTML document: every value escaped, no scripts, no remote resources.
QString itemHtml(outlook::Item& item);

} // namespace corre
