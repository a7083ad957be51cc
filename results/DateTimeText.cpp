#include "results/DateTimeText.h"

#include <algorithm>
#include <cmath>

namespace twsp {
namespace {

constexpr qint64 msPerDay = 86'400'000;
// Far beyond any date a store holds, yet small enough that the millisecond count
// cannot overflow.
constexpr double maxDays = 1e9;

QString withoutTimeZone(const QString& format) {
    // Drops the time-zone field ('t' outside quotes) and the blanks before it.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar ch = format.at(i);
        if (ch == u'\'') {
            quoted = !quoted;
            out += ch;
            continue;
        }
        if (!quoted && ch == u't') {
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += ch;
    }
    return out.trimmed();
}

// Milliseconds since 30 December 1899 00:00, rounded to the nearest millisecond.
qint64 dateTimeMilliseconds(double days) {
    if (std::isnan(days))
        return 0;
    days = std::clamp(days, -maxDays, maxDays);
    const double whole = std::trunc(days);
    const double fraction = std::abs(days - whole);
    return qint64(whole) * msPerDay + std::llround(fraction * double(msPerDay));
}

} // namespace

QDateTime dateTimeFromDays(double days) {
    const qint64 ms = dateTimeMilliseconds(days);
    qint64 day = ms / msPerDay;
    qint64 timeMs = ms % msPerDay;
    if (timeMs < 0) {
        timeMs += msPerDay;
        --day;
    }
    return QDateTime(QDate(1899, 12, 30).addDays(day),
                     QTime::fromMSecsSinceStartOfDay(int(timeMs)));
}

QString FormatDateTime(double days, const QLocale& locale) {
    const QDateTime when = dateTimeFromDays(days);
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() != QTime(0, 0))
        text += u' ' + locale.toString(when.time(),
                                       withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    return text;
}

} // namespace twsp
