#pragma once
// Times and days as the browsing screens write them, in the default locale.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace orbanix::ui {

// "HH:mm", or "h:mm a" with the 12-hour clock.
inline QString formatTime(const QDateTime& at, bool h12) {
    return QLocale().toString(at.time(), h12 ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm"));
}

// Short weekday, day and month ("Tue, 10/03").
inline QString formatDay(const QDate& day) {
    return QLocale().toString(day, QStringLiteral("ddd, dd/MM"));
}

} // namespace orbanix::ui
