#pragma once
// Date-times as items carry them: days since 30 December 1899 (local time), the
// fraction being the time of day. For days before that date the integral part
// counts backwards and the fraction still counts forwards from midnight, so
// -1.25 is 29 December 1899, 06:00.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace twsp {

// The value as a calendar date and time of day (no time zone).
QDateTime dateTimeFromDays(double days);

// The user's regional short date, a blank and the long time; the time is left out
// when the value is exactly midnight. The long time carries no time-zone name, since
// the value is local time without a zone.
QString FormatDateTime(double days, const QLocale& locale = QLocale());

} // namespace twsp
