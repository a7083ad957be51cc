/*
 * Implements Value's typed accessors. Each returns the stored alternative, or throws
 * outlook::Error naming the kind held and the kind asked for. toDisplayText renders any kind as
 * text by dispatching on kind() and reusing those accessors.
 */
#include "outlook/Value.h"

#include "outlook/Outlook.h"

#include <QDateTime>

namespace outlook {

namespace {
const char* kindName(Value::Kind kind) {
    switch (kind) {
    case Value::Kind::Empty: return "empty";
    case Value::Kind::Text: return "text";
    case Value::Kind::Integer: return "integer";
    case Value::Kind::DateTime: return "date-time";
    case Value::Kind::Bool: return "yes/no";
    case Value::Kind::Attachments: return "attachments";
    }
    // Reached only for a Kind outside the enumerators, since every case above returns.
    return "?";
}

// Being [[noreturn]] lets each accessor end with this call and no return statement.
[[noreturn]] void wrongKind(Value::Kind have, Value::Kind want) {
    throw Error(QStringLiteral("value is %1, not %2")
                    .arg(QLatin1String(kindName(have)), QLatin1String(kindName(want))));
}
} // namespace

const QString& Value::text() const {
    if (auto p = std::get_if<QString>(&v_))
        return *p;
    wrongKind(kind(), Kind::Text);
}

qint64 Value::integer() const {
    if (auto p = std::get_if<qint64>(&v_))
        return *p;
    wrongKind(kind(), Kind::Integer);
}

DateTime Value::dateTime() const {
    if (auto p = std::get_if<DateTime>(&v_))
        return *p;
    wrongKind(kind(), Kind::DateTime);
}

bool Value::boolean() const {
    if (auto p = std::get_if<bool>(&v_))
        return *p;
    wrongKind(kind(), Kind::Bool);
}

Attachments& Value::attachments() const {
    // A held but null pointer throws as the wrong kind too.
    if (auto p = std::get_if<std::shared_ptr<Attachments>>(&v_); p && *p)
        return **p;
    wrongKind(kind(), Kind::Attachments);
}

QString Value::toDisplayText() const {
    switch (kind()) {
    case Kind::Empty: return {};
    case Kind::Text: return text();
    case Kind::Integer: return QString::number(integer());
    case Kind::Bool: return boolean() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::DateTime: {
        // Counts from Outlook's epoch at local midnight; for example days 1.5 rounds to 129600000
        // ms and gives 1899-12-31T12:00:00.
        const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
        const qint64 ms = qRound64(dateTime().days * 86400000.0);
        return epoch.addMSecs(ms).toString(Qt::ISODate);
    }
    case Kind::Attachments: return QString::number(attachments().count());
    }
    return {};
}

} // namespace outlook
