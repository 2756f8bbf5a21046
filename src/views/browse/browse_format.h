#pragma once
// Times and days as the browsing screens write them, in the locale of the app's language (the screen
// context's), so an English user on a Portuguese system reads "Wed" and "PM".
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace orbanix::ui {

// "HH:mm", or "h:mm a" with the 12-hour clock, as a clock in `zone` reads it: the device's, whichever zone
// the provider gave the time in.
inline QString formatTime(const QDateTime& at, bool h12, const QLocale& locale,
                          const QTimeZone& zone = QTimeZone::systemTimeZone()) {
    return locale.toString(at.toTimeZone(zone).time(),
                           h12 ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm"));
}

// Short weekday, day and month ("Tue, 10/03").
inline QString formatDay(const QDate& day, const QLocale& locale) {
    return locale.toString(day, QStringLiteral("ddd, dd/MM"));
}

} // namespace orbanix::ui
