/*
 * Builds the texts that items are compared by. In detailed mode BuildDetailedKey joins the ticked
 * fields' values, and detailedFieldText turns each value into text. In fast mode
 * BuildFastColumnList fills a TableFieldList with the table columns to read. NormalizeKey strips
 * separators from a key before it is compared.
 */
#include "search/ComparisonKeys.h"

#include "outlook/Outlook.h"
#include "results/DateTimeText.h"
#include "search/KeyCollator.h"

#include <algorithm>

namespace twsp {

const QString LongTermEntryIdColumn =
    QStringLiteral("\"http://schemas.microsoft.com/mapi/proptag/0x66700102\"");

void TableFieldList::add(const QString& name) {
    const auto less = [this](const QString& a, const QString& b) {
        return collator_.compare(a, b) < 0;
    };
    // names_ is kept in the collator's order, so a binary search finds where the name belongs.
    // Adding "subject" after "Subject" stops at the equality test, since the collator's comparison
    // ignores letter case.
    const auto at = std::lower_bound(names_.begin(), names_.end(), name, less);
    if (at != names_.end() && collator_.compare(*at, name) == 0)
        return;
    names_.insert(at, name);
}

const QStringList& fixedTableColumns() {
    static const QStringList columns{QStringLiteral("CreationTime"), QStringLiteral("EntryID"),
                                     QStringLiteral("LastModificationTime"), QStringLiteral("Size"),
                                     QStringLiteral("Subject")};
    return columns;
}

QString detailedFieldText(const outlook::Item& item, const ContactField& field) {
    using Kind = outlook::Value::Kind;
    const outlook::Value value = item.property(QString::fromLatin1(field.property));
    switch (field.kind) {
    case FieldValueKind::Text:
        return value.toDisplayText();
    case FieldValueKind::Attachments: {
        // The names alone: an item without attachments adds nothing.
        outlook::Attachments& attachments = value.attachments();
        QString names;
        const int count = attachments.count();
        for (int i = 1; i <= count; ++i)
            names += attachments.fileName(i);
        return names;
    }
    case FieldValueKind::DateTime:
        return FormatDateTime(value.dateTime().days);
    case FieldValueKind::Integer:
        // A Bool value gives "-1" for true and "0" for false, so the field gives the same text
        // whether the property comes as a Bool or as an Integer.
        if (value.kind() == Kind::Bool)
            return value.boolean() ? QStringLiteral("-1") : QStringLiteral("0");
        return QString::number(value.integer());
    case FieldValueKind::YesNo:
        if (value.kind() == Kind::Integer)
            return value.integer() != 0 ? QStringLiteral("-1") : QStringLiteral("0");
        return value.boolean() ? QStringLiteral("-1") : QStringLiteral("0");
    }
    // Reached only for a kind outside the enumeration's listed values.
    return {};
}

QString BuildDetailedKey(const outlook::Item& item, const FieldTicks& ticks) {
    QString key;
    if (item.messageClass() == u"IPM.Contact") {
        const auto& fields = contactFields();
        for (int p = 0; p < ContactFieldCount; ++p) {
            if (ticks.test(size_t(p)))
                key += detailedFieldText(item, fields[size_t(p)]);
        }
    } else {
        key += item.property(QStringLiteral("Subject")).toDisplayText();
        key += item.property(QStringLiteral("Body")).toDisplayText();
    }
    return key;
}

QString BuildFastColumnList(FastColumnOptions options, const FieldTicks& ticks,
                            TableFieldList& tableFields) {
    // Cleared first, so each call gives only this call's columns.
    tableFields.clear();
    if (options.withFixedColumns) {
        for (const QString& column : fixedTableColumns())
            tableFields.add(column);
    }
    const auto& fields = contactFields();
    for (int p = 0; p < ContactFieldCount; ++p) {
        if (!ticks.test(size_t(p)))
            continue;
        // A caption without its blanks and "*" is the column name, so "Creation Time"
        // merges with the fixed "CreationTime".
        QString name = QString::fromLatin1(fields[size_t(p)].caption);
        // For example, "Email 1 Address *" becomes "Email1Address", the property name the same
        // entry carries.
        name.remove(u' ');
        name.remove(u'*');
        tableFields.add(name);
    }
    // The names come out in collator order with no repeats, for example "CreationTime,EntryID,…".
    return tableFields.names().join(u',');
}

QString NormalizeKey(const QString& text) {
    QString key;
    NormalizeKey(text, key);
    return key;
}

void NormalizeKey(const QString& text, QString& key) {
    // The result is never longer than the input, so one resize gives all the room needed. The loop
    // writes through the raw buffer and truncates afterwards. For example, "Re: A-B" becomes
    // "Re:AB": the blank (0x20) and "-" (0x2D) are dropped, while ":" (0x3A) is kept.
    key.resize(text.size());
    QChar* out = key.data();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x2F))
            continue;
        *out++ = ch;
    }
    key.truncate(out - key.constData());
}

} // namespace twsp
