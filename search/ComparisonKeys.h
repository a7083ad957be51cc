#pragma once
// Comparison keys: the text made from the ticked fields of an item (detailed mode)
// or a contents-table row (fast mode), and its normalisation.

#include "search/FieldList.h"

#include <QString>
#include <QStringList>

namespace outlook {
class Item;
}

namespace twsp {

class KeyCollator;

// The fast-mode column names: sorted by the user locale's comparison with letter case
// ignored, each name once (adding a name already there does nothing).
class TableFieldList {
public:
    explicit TableFieldList(const KeyCollator& collator) : collator_(collator) {}

    void clear() { names_.clear(); }
    void add(const QString& name);
    const QStringList& names() const { return names_; }
    bool isEmpty() const { return names_.isEmpty(); }
    qsizetype size() const { return names_.size(); }

private:
    const KeyCollator& collator_;
    QStringList names_;
};

// The five columns every fast-mode row carries.
const QStringList& fixedTableColumns();

// The contents-table column of the long-term entry ID, quoted as the query names it.
extern const QString LongTermEntryIdColumn;

// The key of an item read property by property. A contact ("IPM.Contact" exactly)
// gives the texts of its ticked fields in list order; any other message class gives
// Subject followed by Body. Throws when a value cannot be read or converted: a key
// of part of the fields would make items that differ only in the rest look alike.
QString BuildDetailedKey(const outlook::Item& item, const FieldTicks& ticks);

// The text of one field value as the detailed key takes it; throws outlook::Error
// when the value is not of a kind the field can take.
QString detailedFieldText(const outlook::Item& item, const ContactField& field);

struct FastColumnOptions {
    // Also name the five fixed columns.
    bool withFixedColumns = false;
};

// Refills `tableFields` with the ticked fields' column names (and the fixed columns
// when asked) and returns them joined by ",".
QString BuildFastColumnList(FastColumnOptions options, const FieldTicks& ticks,
                            TableFieldList& tableFields);

// The text without tabs, line breaks, blanks and the punctuation "!" to "/".
QString NormalizeKey(const QString& text);
// The same into `key`, whose room is reused from call to call.
void NormalizeKey(const QString& text, QString& key);

} // namespace twsp
