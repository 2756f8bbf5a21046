/*
 * Converts between instants and ISO 8601 text, and works out local offsets and calendar days.
 * Parsing walks once from left to right with a small cursor: date, optional time, optional zone,
 * and it gives nothing as soon as a part does not fit. Text without a zone is taken as local time,
 * and text with one is converted to it. The day of an instant comes from the offset lookup, which
 * keeps its recent answers per thread and so needs no lock.
 */
#include "shared/iso_date.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <QTimeZone>

namespace orbanix {

// Asking Qt for local time looks at the zone file every time (most of a guide's parse went there). The
// offset is therefore looked up once per six-hour span and reused for every instant in the span while the
// offsets at both of its ends agree; a span in which the offset changes is resolved instant by instant.
// Each thread keeps the last spans it used for ten minutes, so a change of the system's zone is followed.
int localOffsetAt(qint64 seconds) {
    constexpr int64_t kSpan = 6 * 3600;
    constexpr auto kKeep = std::chrono::minutes(10);
    struct Span {
        // No instant in range gives this index, so a slot not yet used does not match.
        int64_t index = std::numeric_limits<int64_t>::min();
        // Empty when the offset changes inside the span; the slot then only saves looking at the
        // ends again.
        std::optional<int> offset{};
        std::chrono::steady_clock::time_point lookedUp{};
    };
    thread_local std::array<Span, 64> spans; // about sixteen days of guide
    // Division rounds towards zero, so instants before 1970 are shifted to round down: -1 gives
    // span -1, not 0. For 100000 the index is 4, the span from 86400 to 107999.
    const int64_t index = seconds >= 0 ? seconds / kSpan : (seconds + 1) / kSpan - 1;
    // The low six bits choose the slot, for negative indexes too. Spans 64 apart share one and
    // push each other out, which is why the index is compared below.
    Span& span = spans[size_t(index & 63)];
    const auto now = std::chrono::steady_clock::now();
    if (span.index != index || now - span.lookedUp > kKeep) {
        const int first = QDateTime::fromSecsSinceEpoch(index * kSpan).offsetFromUtc();
        const int last = QDateTime::fromSecsSinceEpoch(index * kSpan + kSpan - 1).offsetFromUtc();
        span = Span{.index = index,
                    .offset = first == last ? std::optional<int>(first) : std::nullopt,
                    .lookedUp = now};
    }
    return span.offset ? *span.offset : QDateTime::fromSecsSinceEpoch(seconds).offsetFromUtc();
}

QDate localDate(const QDateTime& dt) {
    if (dt.timeSpec() == Qt::LocalTime) return dt.date();
    // Shifting the UTC time by the offset makes its date the local one: 01:00 UTC on 1 March at
    // -10800 seconds becomes 22:00 on 28 February.
    const QDateTime utc = dt.toUTC();
    return utc.addSecs(localOffsetAt(utc.toSecsSinceEpoch())).date();
}

QString toIsoLocal(const QDateTime& dt) {
    // The zone is not written, so the text means the same instant only where the local offset is
    // the same.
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
    // The null character past the end matches none of the separators, so eat needs no check of its
    // own.
    QChar peek() const { return atEnd() ? QChar() : s[i]; }
    // Exactly n digits.
    std::optional<int> digits(int n) {
        // A failed read leaves the position alone, which lets the parser try an optional part and
        // go on from the same place.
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
    if (c.eat(u'-'))
        sign = -1;
    else
        c.eat(u'+');
    auto year = c.digits(4);
    if (!year) return std::nullopt;
    while (c.peek().isDigit() && c.i < 6)
        year = *year * 10 + (c.s[c.i++].unicode() - '0');
    const bool dashed = c.eat(u'-');
    auto month = c.digits(2);
    // The two dashes go together: with one after the year, one after the month is required.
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
        // The first colon decides the form of the rest. "20:" fails, "20:00" may stop there,
        // "20:00:" needs seconds, and without colons the minutes and seconds simply follow if
        // present.
        const bool colon = c.eat(u':');
        if (auto m = c.digits(2)) {
            minute = *m;
            if (!colon || c.eat(u':')) {
                if (auto sec = c.digits(2))
                    second = *sec;
                else if (colon)
                    return std::nullopt;
            }
            if (c.eat(u'.') || c.eat(u',')) {
                int scale = 100, n = 0;
                while (c.peek().isDigit() && c.peek().unicode() <= '9') {
                    // Digits after the third are read but dropped, not rounded: "123456" gives 100
                    // + 20 + 3 = 123 ms, and a lone "5" gives 500.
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
    // Two digits can still be out of range, such as hour 24 or minute 60; those are refused here.
    if (!time.isValid()) return std::nullopt;

    while (c.peek() == u' ')
        ++c.i;
    if (c.atEnd()) return QDateTime(date, time, Qt::LocalTime);
    if (c.eat(u'Z') || c.eat(u'z')) {
        if (!c.atEnd()) return std::nullopt;
        return QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    }
    int offSign = 0;
    if (c.eat(u'+'))
        offSign = 1;
    else if (c.eat(u'-'))
        offSign = -1;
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
    // "-03:30" gives -(3 * 3600 + 30 * 60) = -12600 seconds. The sign covers the minutes as well
    // as the hours.
    return QDateTime(date, time, QTimeZone(offSign * (*oh * 3600 + om * 60))).toLocalTime();
}

} // namespace orbanix
