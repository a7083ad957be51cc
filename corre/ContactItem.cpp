/*
 * Converts between vCard records, whose values are text, and the store's typed values. A
 * name-keyed table of the writable contact properties, built once, decides which names a record
 * may carry; storeValue and recordText convert one value each way, with dates as whole days from
 * 30 December 1899. fillItem and readItem work on an outlook::Item, while recordToValues and
 * recordFromValues work on a row of values indexed by catalog column, as ContactFileStore uses
 * them.
 */
#include "corre/ContactItem.h"

#include "corre/Catalog.h"
#include "corre/KnownProperties.h"

#include <QDate>
#include <QHash>
#include <cmath>

namespace corre {

namespace {

// The contact properties a record may carry: the store's own list.
const QHash<QString, KnownProperty>& contactProperties() {
    // Built on first use; read-only properties are left out, so a record naming one is refused. A
    // repeated name keeps the last entry.
    static const QHash<QString, KnownProperty> properties = [] {
        QHash<QString, KnownProperty> byName;
        for (KnownProperty& p : knownProperties(outlook::ContactItem))
            if (!p.readOnly)
                byName.insert(p.name, std::move(p));
        return byName;
    }();
    return properties;
}

// Day 0 of the store's date-times.
QDate dateEpoch() {
    // With this day 0, 1970-01-01 is day 25569, the same count nowStamp uses.
    return QDate(1899, 12, 30);
}

// A record's text as the store's value: dates are "YYYY-MM-DD", numbers decimal.
outlook::Value storeValue(const KnownProperty& property, const QString& text) {
    switch (property.kind) {
    case outlook::Value::Kind::Text:
        return outlook::Value(text);
    case outlook::Value::Kind::DateTime: {
        // Only an ISO date parses: "1985-07-04" becomes a whole day count, while "04/07/1985" or
        // "1985-13-01" falls through to the throw.
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            return outlook::Value(outlook::DateTime{double(dateEpoch().daysTo(date))});
        break;
    }
    case outlook::Value::Kind::Integer: {
        bool ok = false;
        // "42" gives 42; "4x" or an empty string fails and throws.
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return outlook::Value(number);
        break;
    }
    // Any other kind, such as Bool, has no text form here and always throws.
    default:
        break;
    }
    throw outlook::Error(
        QString("the contact property %1 cannot take the value \"%2\"").arg(property.name, text));
}

// The store's value as a record's text; empty when unset or not kept in records.
QString recordText(const KnownProperty& property, const outlook::Value& value) {
    // A value equal to the property's unset value writes as empty text.
    if (value == property.unsetValue)
        return {};
    switch (value.kind()) {
    case outlook::Value::Kind::Text:
        return value.text();
    case outlook::Value::Kind::DateTime:
        // Flooring drops the time of day: 25569.75 gives 1970-01-01, and -0.5 gives 1899-12-29.
        return dateEpoch().addDays(qint64(std::floor(value.dateTime().days))).toString(Qt::ISODate);
    case outlook::Value::Kind::Integer:
        return QString::number(value.integer());
    default:
        return {};
    }
}

} // namespace

void fillItem(outlook::Item& item, const twsp::contacts::ContactRecord& record) {
    const auto& known = contactProperties();
    for (auto it = record.properties.cbegin(); it != record.properties.cend(); ++it) {
        // The first unknown or read-only name throws; properties set before it stay set on the
        // item.
        const auto property = known.constFind(it.key());
        if (property == known.cend())
            throw outlook::Error(
                QString("%1 is not a contact property that can be set").arg(it.key()));
        item.setProperty(it.key(), storeValue(*property, it.value()));
    }
    if (!record.extraLines.isEmpty())
        item.setExtraData(record.extraLines.join('\n'));
}

twsp::contacts::ContactRecord readItem(const outlook::Item& item) {
    twsp::contacts::ContactRecord record;
    // Every writable property is written, blank ones as empty text.
    for (const KnownProperty& property : contactProperties())
        record.set(property.name, recordText(property, item.property(property.name)));
    const QString extra = item.extraData();
    if (!extra.isEmpty())
        record.extraLines = extra.split('\n', Qt::SkipEmptyParts);
    return record;
}
void recordToValues(const twsp::contacts::ContactRecord& record,
                    std::vector<outlook::Value>& values) {
    const Catalog& catalog = Catalog::get();
    const auto& known = contactProperties();
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        const PropertyDef* def = catalog.findFor(it.key(), outlook::ContactItem);
        // Properties the catalog does not keep as a contact column are skipped.
        if (!def || def->storage != PropertyStorage::Column)
            continue;
        const QString text = record.value(it.key());
        // A blank field clears the slot; a value storeValue cannot convert throws.
        values[size_t(def->column)] = text.isEmpty() ? outlook::Value() : storeValue(*it, text);
    }
    // Unknown names are checked only after the known fields are written, so a throw leaves values
    // part-filled for the caller to discard.
    for (auto it = record.properties.cbegin(); it != record.properties.cend(); ++it)
        if (!known.contains(it.key()))
            throw outlook::Error(
                QString("%1 is not a contact property that can be set").arg(it.key()));
}

twsp::contacts::ContactRecord recordFromValues(const std::vector<outlook::Value>& values) {
    const Catalog& catalog = Catalog::get();
    twsp::contacts::ContactRecord record;
    for (const KnownProperty& property : contactProperties()) {
        const PropertyDef* def = catalog.findFor(property.name, outlook::ContactItem);
        if (!def || def->storage != PropertyStorage::Column)
            continue;
        const outlook::Value& v = values[size_t(def->column)];
        // An empty slot reads as the catalog default, such as 0 for an Integer, and recordText
        // then gives empty text if that equals the unset value.
        record.set(property.name,
                   recordText(property, v.isEmpty() ? Catalog::defaultValue(*def) : v));
    }
    return record;
}

} // namespace corre
