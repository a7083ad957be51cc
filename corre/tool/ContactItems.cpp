#include "ContactItems.h"

#include "Command.h"
#include "corre/KnownProperties.h"

#include <QDate>
#include <QHash>
#include <cmath>

namespace twsp::storetool {

using contacts::ContactRecord;

namespace {

// The contact properties a record may carry: the store's own list.
const QHash<QString, corre::KnownProperty>& contactProperties() {
    static const QHash<QString, corre::KnownProperty> properties = [] {
        QHash<QString, corre::KnownProperty> byName;
        for (corre::KnownProperty& p : corre::knownProperties(outlook::ContactItem))
            if (!p.readOnly)
                byName.insert(p.name, std::move(p));
        return byName;
    }();
    return properties;
}

// Day 0 of the store's date-times.
QDate dateEpoch() {
    return QDate(1899, 12, 30);
}

// A record's text as the store's value: dates are "YYYY-MM-DD", numbers decimal.
outlook::Value storeValue(const corre::KnownProperty& property, const QString& text) {
    switch (property.kind) {
    case outlook::Value::Kind::Text:
        return outlook::Value(text);
    case outlook::Value::Kind::DateTime: {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid())
            return outlook::Value(outlook::DateTime{double(dateEpoch().daysTo(date))});
        break;
    }
    case outlook::Value::Kind::Integer: {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return outlook::Value(number);
        break;
    }
    default:
        break;
    }
    throw ToolError(
        ExitStoreFailure,
        QString("the contact property %1 cannot take the value \"%2\"").arg(property.name, text));
}

// The store's value as a record's text; empty when unset or not kept in records.
QString recordText(const corre::KnownProperty& property, const outlook::Value& value) {
    if (value == property.unsetValue)
        return {};
    switch (value.kind()) {
    case outlook::Value::Kind::Text:
        return value.text();
    case outlook::Value::Kind::DateTime:
        return dateEpoch().addDays(qint64(std::floor(value.dateTime().days))).toString(Qt::ISODate);
    case outlook::Value::Kind::Integer:
        return QString::number(value.integer());
    default:
        return {};
    }
}

} // namespace

void fillItem(outlook::Item& item, const ContactRecord& record) {
    const auto& known = contactProperties();
    for (auto it = record.properties.cbegin(); it != record.properties.cend(); ++it) {
        const auto property = known.constFind(it.key());
        if (property == known.cend())
            throw ToolError(ExitStoreFailure,
                            QString("%1 is not a contact property that can be set").arg(it.key()));
        item.setProperty(it.key(), storeValue(*property, it.value()));
    }
    if (!record.extraLines.isEmpty())
        item.setExtraData(record.extraLines.join('\n'));
}

ContactRecord readItem(const outlook::Item& item) {
    ContactRecord record;
    for (const corre::KnownProperty& property : contactProperties())
        record.set(property.name, recordText(property, item.property(property.name)));
    const QString extra = item.extraData();
    if (!extra.isEmpty())
        record.extraLines = extra.split('\n', Qt::SkipEmptyParts);
    return record;
}
qint64 writeContacts(outlook::Store& store, outlook::Folder& folder,
                     const std::function<bool(ContactRecord&)>& nextRecord,
                     const WriteProgress& progress) {
    return writeContacts(
        store, [&]() -> outlook::Folder& { return folder; }, nextRecord, progress);
}

qint64 writeContacts(outlook::Store& store, const std::function<outlook::Folder&()>& openFolder,
                     const std::function<bool(ContactRecord&)>& nextRecord,
                     const WriteProgress& progress) {
    try {
        auto transaction = store.beginTransaction();
        outlook::Folder& folder = openFolder();
        if (folder.defaultItemType() != outlook::ContactItem)
            throw ToolError(ExitNotFound, QString("the folder \"%1\" holds %2 items, not contacts")
                                              .arg(folder.folderPath(),
                                                   folder.defaultItemType() == outlook::MailItem
                                                       ? QString("mail")
                                                       : QString("other")));
        auto items = folder.items();
        qint64 written = 0;
        ContactRecord record;
        while (nextRecord(record)) {
            auto item = items->add();
            fillItem(*item, record);
            item->save();
            ++written;
            if (progress.onItem)
                progress.onItem(written);
        }
        transaction->commit();
        return written;
    } catch (const outlook::Error& e) {
        throw ToolError(ExitStoreFailure,
                        e.message() + "\nNothing was written: the store is as it was before.");
    }
}

} // namespace twsp::storetool
