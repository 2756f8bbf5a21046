#include "shared/iso_date.h"

#include <QTimeZone>

namespace orbanix {

QString toIsoLocal(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    QString year = d.year() >= 0 ? QString::number(d.year()).rightJustified(4, u'0')
                                 : QStringLiteral("-") + QString::number(-d.year()).rightJustified(6, u'0');
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(year)
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(d.day(), 2, 10, QChar(u'0'))
        .arg(t.hour(), 2, 10, QChar(u'0'))
        .arg(t.minute(), 2, 10, QChar(u'0'))
        .arg(t.second(), 2, 10, QChar(u'0'))
        .arg(t.msec(), 3, 10, QChar(u'0'));
}

namespace {

struct Cursor {
    QStringView s;
    qsizetype i = 0;
    bool atEnd() const { return i >= s.size(); }
    QChar peek() const { return atEnd() ? QChar() : s[i]; }
    // Exactly n digits.
    std::optional<int> digits(int n) {
        if (i + n > s.size()) return std::nullopt;
        int v = 0;
        for (int k = 0; k < n; ++k) {
            const QChar c = s[i + k];
            if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
            v = v * 10 + (c.unicode() - '0');
        }
        i += n;
        return v;
    }
    bool eat(QChar c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }
};

} // namespace

std::optional<QDateTime> parseIsoDate(QStringView text) {
    Cursor c{text.trimmed()};
    int sign = 1;
    if (c.eat(u'-')) sign = -1;
    else c.eat(u'+');
    auto year = c.digits(4);
    if (!year) return std::nullopt;
    while (c.peek().isDigit() && c.i < 6) year = *year * 10 + (c.s[c.i++].unicode() - '0');
    const bool dashed = c.eat(u'-');
    auto month = c.digits(2);
    if (!month || (dashed && !c.eat(u'-'))) return std::nullopt;
    auto day = c.digits(2);
    if (!day) return std::nullopt;
    const QDate date(sign * *year, *month, *day);
    if (!date.isValid()) return std::nullopt;

    int hour = 0, minute = 0, second = 0, msec = 0;
    if (!c.atEnd()) {
        if (!c.eat(u'T') && !c.eat(u't') && !c.eat(u' ')) return std::nullopt;
        auto h = c.digits(2);
        if (!h) return std::nullopt;
        hour = *h;
        const bool colon = c.eat(u':');
        if (auto m = c.digits(2)) {
            minute = *m;
            if (!colon || c.eat(u':')) {
                if (auto sec = c.digits(2)) second = *sec;
                else if (colon) return std::nullopt;
            }
            if (c.eat(u'.') || c.eat(u',')) {
                int scale = 100, n = 0;
                while (c.peek().isDigit() && c.peek().unicode() <= '9') {
                    if (n < 3) msec += (c.s[c.i].unicode() - '0') * scale;
                    scale /= 10;
                    ++n;
                    ++c.i;
                }
                if (n == 0 || n > 6) return std::nullopt;
            }
        } else if (colon) {
            return std::nullopt;
        }
    }
    const QTime time(hour, minute, second, msec);
    if (!time.isValid()) return std::nullopt;

    while (c.peek() == u' ') ++c.i;
    if (c.atEnd()) return QDateTime(date, time, Qt::LocalTime);
    if (c.eat(u'Z') || c.eat(u'z')) {
        if (!c.atEnd()) return std::nullopt;
        return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    }
    int offSign = 0;
    if (c.eat(u'+')) offSign = 1;
    else if (c.eat(u'-')) offSign = -1;
    if (!offSign) return std::nullopt;
    auto oh = c.digits(2);
    if (!oh) return std::nullopt;
    c.eat(u':');
    int om = 0;
    if (!c.atEnd()) {
        auto m = c.digits(2);
        if (!m) return std::nullopt;
        om = *m;
    }
    if (!c.atEnd()) return std::nullopt;
    return QDateTime(date, time, QTimeZone(offSign * (*oh * 3600 + om * 60))).toLocalTime();
}

} // namespace orbanix
