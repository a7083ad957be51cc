/*
 * Turns an item into text a person reads. describeItem walks its kind's property definitions from
 * the Catalog, valueText renders each value and gives empty text for values not worth showing, and
 * itemHtml wraps the remaining fields in an escaped table page.
 */
#include "corre/ItemView.h"

#include "corre/Catalog.h"
#include "outlook/NoDate.h"

#include <QDateTime>
#include <QLocale>

namespace corre {

namespace {
// Days count from 30 December 1899, with the time of day as the fraction: 1.5 is 31 December 1899
// at noon. The result is rounded to the millisecond and shown in the locale's short format.
QString dateText(double days) {
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime when = epoch.addMSecs(qRound64(days * 86400000.0));
    return QLocale().toString(when, QLocale::ShortFormat);
}

QString valueText(const PropertyDef& def, const outlook::Value& v) {
    switch (v.kind()) {
    case outlook::Value::Kind::Empty:
        return {};
    case outlook::Value::Kind::Text:
        return v.text();
    case outlook::Value::Kind::DateTime:
        // Dates at or past kNoDate mean no date and show nothing.
        return v.dateTime().days >= outlook::kNoDate ? QString() : dateText(v.dateTime().days);
    case outlook::Value::Kind::Bool:
        // Empty text hides the field, so false, Importance 1, Sensitivity 0 and any other integer
        // 0 are all left out.
        return v.boolean() ? QStringLiteral("Yes") : QString();
    case outlook::Value::Kind::Integer: {
        const qint64 n = v.integer();
        if (def.name == QLatin1String("Importance"))
            return n == 0 ? QStringLiteral("Low") : n == 2 ? QStringLiteral("High") : QString();
        if (def.name == QLatin1String("Sensitivity")) {
            static const char* const names[] = {"", "Personal", "Private", "Confidential"};
            return n > 0 && n < 4 ? QString::fromLatin1(names[n]) : QString();
        }
        if (def.name == QLatin1String("Size"))
            return QLocale().formattedDataSize(n);
        return n == 0 ? QString() : QString::number(n);
    }
    case outlook::Value::Kind::Attachments: {
        outlook::Attachments& a = v.attachments();
        QStringList names;
        // Attachments are numbered from 1.
        for (int i = 1; i <= a.count(); ++i)
            names << a.fileName(i);
        return names.join(QStringLiteral("; "));
    }
    }
    return {};
}

// toHtmlEscaped leaves apostrophes as they are, so they are escaped here. CRLF is folded first, so
// a Windows line break becomes one <br> rather than leaving a stray CR.
QString escape(const QString& text) {
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
    return out;
}
} // namespace

std::vector<ItemField> describeItem(outlook::Item& item) {
    std::vector<ItemField> fields;
    for (const PropertyDef* def : Catalog::get().forKind(item.itemType())) {
        // Entry-ID properties are never shown.
        if (def->storage == PropertyStorage::EntryId)
            continue;
        const QString text = valueText(*def, item.property(def->name));
        if (!text.isEmpty())
            fields.push_back({Catalog::caption(def->name), text});
    }
    return fields;
}

QString itemTitle(outlook::Item& item) {
    QString title = item.subject();
    if (title.isEmpty() && item.itemType() == outlook::ContactItem)
        title = item.property(QStringLiteral("FullName")).text();
    return title.isEmpty() ? QStringLiteral("(no subject)") : title;
}

QString itemHtml(outlook::Item& item) {
    QString html;
    // The policy blocks scripts and every fetch of other content, and allows only the inline style
    // block below.
    html +=
        QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                       "style-src 'unsafe-inline'\">\n");
    html += QStringLiteral("<title>%1</title>\n").arg(escape(itemTitle(item)));
    html += QStringLiteral(
        "<style>\nbody { font-family: sans-serif; margin: 1em; }\n"
        "h1 { font-size: 1.3em; }\n"
        "table { border-collapse: collapse; }\n"
        "th { text-align: left; vertical-align: top; padding: 2px 12px 2px 0; color: #555; "
        "font-weight: normal; white-space: nowrap; }\n"
        "td { vertical-align: top; padding: 2px 0; }\n</style>\n</head>\n<body>\n");
    html += QStringLiteral("<h1>%1</h1>\n<table>\n").arg(escape(itemTitle(item)));
    for (const ItemField& f : describeItem(item))
        html += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n")
                    .arg(escape(f.caption), escape(f.text));
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    return html;
}

} // namespace corre
