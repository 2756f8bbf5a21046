/*
 * Turns loosely typed JSON values into numbers, flags, texts and dates, giving the caller's
 * fallback or an empty result where a value cannot be read. Values already of the right kind are
 * mostly read directly; others go through textForm and then a text parser, so the number 5 and the
 * string "5" read alike. Dates end in dateFromEpochSeconds or, for other texts, in parseIsoDate.
 * The remaining functions work on text alone, decoding base64 and tidying channel names and
 * titles.
 */
#include "shared/json_utils.h"

#include "shared/iso_date.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>

namespace orbanix {

namespace {

QString utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The text form of any value; null gives the empty text.
QString textForm(json::Ref v) {
    const auto& e = v.raw();
    switch (v.type()) {
    case json::Type::missing:
    case json::Type::null:
        return {};
    case json::Type::boolean:
        return e.get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
    case json::Type::integer:
        if (e.is_int64()) return QString::number(e.get_int64().value_unsafe());
        // Reached only above int64's maximum, for example by 9223372036854775808.
        return QString::number(e.get_uint64().value_unsafe());
    case json::Type::real:
        return json::formatReal(e.get_double().value_unsafe());
    case json::Type::string:
        return utf8(v.stringView());
    case json::Type::array:
    case json::Type::object:
        return utf8(v.toJson());
    }
    return {};
}

std::optional<double> parseDoubleText(QStringView text) {
    QString s = text.trimmed().toString();
    // A decimal comma counts as a point: "3,5" gives 3.5, while "1,234.5" becomes "1.234.5", which
    // from_chars does not read to its end, so there is no value.
    s.replace(u',', u'.');
    if (s.isEmpty()) return std::nullopt;
    if (s == u"NaN") return std::numeric_limits<double>::quiet_NaN();
    if (s == u"Infinity" || s == u"+Infinity") return std::numeric_limits<double>::infinity();
    if (s == u"-Infinity") return -std::numeric_limits<double>::infinity();
    const QByteArray bytes = s.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (*begin == '+') ++begin;
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '.' || *begin == '-'))
        return std::nullopt;
    // from_chars would also take words such as "inf" and "nan"; the accepted spellings were
    // handled above, so letters other than an exponent's are turned away here.
    for (const char* p = begin; p != end; ++p)
        if (!(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-' || *p == '+' ||
              *p == 'e' || *p == 'E'))
            return std::nullopt;
    double out = 0;
    auto res = std::from_chars(begin, end, out);
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return out;
}

} // namespace

// Collects the digits unsigned, so both ends of int64 can be checked before the sign is applied. A
// fraction, an inner blank or a lone sign gives nothing.
std::optional<int64_t> parseIntText(QStringView text) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == u'+' || t[0] == u'-') {
        negative = t[0] == u'-';
        i = 1;
    }
    if (i == t.size()) return std::nullopt;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // Leaves room for one more digit: the bound is 1844674407370955160, and ten times that
        // plus 9 still fits uint64.
        if (v > (std::numeric_limits<uint64_t>::max() - 9) / 10) return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    if (negative) {
        // The negative side reaches one further: 9223372036854775808 is allowed here, and 0 - v
        // wraps to the bits that read as int64's minimum.
        if (v > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
        return int64_t(0 - v);
    }
    if (v > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(v);
}

// The JSON real 2.5 rounds to 3, but the string "2.5" gives the fallback, since parseIntText takes
// whole numbers only.
int64_t asInt(json::Ref value, int64_t fallback) {
    const auto& e = value.raw();
    switch (value.type()) {
    case json::Type::missing:
    case json::Type::null:
        return fallback;
    case json::Type::integer:
        if (e.is_int64()) return e.get_int64().value_unsafe();
        // Too large for int64, so it is held at the maximum.
        return std::numeric_limits<int64_t>::max();
    case json::Type::real: {
        const double d = e.get_double().value_unsafe();
        const double r = std::round(d); // halves away from zero
        // int64 ends near 9.22e18 and casting a double beyond it is undefined, so the bound stays
        // just inside.
        if (!std::isfinite(r) || r >= 9.2e18 || r <= -9.2e18) return fallback;
        return int64_t(r);
    }
    default:
        return parseIntText(textForm(value)).value_or(fallback);
    }
}

double asDouble(json::Ref value, double fallback) {
    const auto& e = value.raw();
    switch (value.type()) {
    case json::Type::missing:
    case json::Type::null:
        return fallback;
    case json::Type::integer:
        if (e.is_int64()) return double(e.get_int64().value_unsafe());
        return double(e.get_uint64().value_unsafe());
    case json::Type::real:
        return e.get_double().value_unsafe();
    default:
        return parseDoubleText(textForm(value)).value_or(fallback);
    }
}

// Numbers and strings are judged by their text: 1, "1" and " Yes " are true; other non-blank text,
// such as "no" or "2", is false and not the fallback.
bool asBool(json::Ref value, bool fallback) {
    if (value.isNull()) return fallback;
    if (value.type() == json::Type::boolean) return value.raw().get_bool().value_unsafe();
    const QString t = textForm(value).trimmed().toLower();
    if (t.isEmpty()) return fallback;
    return t == u"1" || t == u"true" || t == u"yes";
}

// Only a missing or null value takes the fallback; an empty string stays empty.
QString asString(json::Ref value, const QString& fallback) {
    if (value.isNull()) return fallback;
    return textForm(value);
}

std::optional<QString> asStringOrNull(json::Ref value) {
    const QString t = asString(value).trimmed();
    if (t.isEmpty() || t.compare(u"null", Qt::CaseInsensitive) == 0) return std::nullopt;
    return t;
}

// Elements that are not objects are dropped, so positions can shift. The refs are views: the
// Document behind them must outlive the list.
std::vector<json::Ref> asMapList(json::Ref value) {
    std::vector<json::Ref> out;
    if (!value.isArray()) return out;
    out.reserve(value.size());
    value.forEachElement([&](json::Ref e) {
        if (e.isObject()) out.push_back(e);
    });
    return out;
}

std::optional<QDateTime> dateFromEpochSeconds(int64_t seconds) {
    // Far beyond any real date; QDateTime's range ends long before int64's.
    if (seconds <= 0 || seconds > 8'640'000'000'000LL) return std::nullopt;
    // The local wall time of that instant, held with its offset so no further zone look-up is needed.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, localOffsetAt(seconds));
}

// Whole numbers are tried first, so "20240131" counts as seconds and never as a calendar date.
std::optional<QDateTime> parseFlexibleDateText(QStringView text) {
    const QString t = text.trimmed().toString();
    if (t.isEmpty() || t == u"0") return std::nullopt;
    if (auto seconds = parseIntText(t)) return dateFromEpochSeconds(*seconds);
    QString iso = t;
    const qsizetype blank = iso.indexOf(u' ');
    if (blank >= 0) iso[blank] = u'T';
    return parseIsoDate(iso);
}

std::optional<QDateTime> parseFlexibleDate(json::Ref value) {
    switch (value.type()) {
    case json::Type::missing:
    case json::Type::null:
        return std::nullopt;
    case json::Type::integer:
        return dateFromEpochSeconds(asInt(value));
    case json::Type::real: {
        // Drops the fraction where asInt would round: 1700000000.9 becomes 1700000000. The bounds
        // below keep the cast to int64 defined.
        const double d = std::trunc(value.raw().get_double().value_unsafe());
        if (!std::isfinite(d) || d > 9e15 || d < -9e15) return std::nullopt;
        return dateFromEpochSeconds(int64_t(d));
    }
    case json::Type::string: {
        // Guides send every programme's times as digit strings; read those without building a text.
        const std::string_view digits = value.stringView();
        int64_t seconds = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        // from_chars stops at the first character it cannot use, so the whole string must be
        // consumed; digits followed by a blank, or an ISO date, go on to the text reader.
        if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size())
            return dateFromEpochSeconds(seconds);
        return parseFlexibleDateText(textForm(value));
    }
    default:
        return parseFlexibleDateText(textForm(value));
    }
}

// Returns the text unchanged unless its length is a multiple of four and all before the padding is
// in the base64 alphabet. "TmV3cw==" passes: eight characters, six left without the padding,
// decoded to "News".
QString decodeMaybeBase64Text(const QString& text) {
    if (text.isEmpty()) return QString();
    if (text.size() % 4 != 0) return text;
    qsizetype end = text.size();
    int padding = 0;
    while (end > 0 && text[end - 1] == u'=' && padding < 2) {
        --end;
        ++padding;
    }
    if (end == 0) return text;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                        c == u'+' || c == u'/';
        if (!ok) return text;
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return text;
    return QString::fromUtf8(*decoded);
}

QString decodeMaybeBase64(json::Ref value) {
    return decodeMaybeBase64Text(asString(value));
}

// "Canal São-Paulo [FHD]" is lowered, loses its accent, has the hyphen and brackets turned into
// blanks, then drops "fhd" and gives "canal sao paulo".
QString normalizeChannelName(const QString& name) {
    // The two strings are read in parallel by position, so they must keep the same length and
    // order.
    static const QString accented = QStringLiteral("áàâãäéèêëíìîïóòôõöúùûüçñ");
    static const QString plain = QStringLiteral("aaaaaeeeeiiiiooooouuuucn");
    static const QStringList tokens = {u"fhd"_qs, u"uhd"_qs,         u"hd"_qs,    u"sd"_qs,
                                       u"4k"_qs,  u"h265"_qs,        u"h264"_qs,  u"br"_qs,
                                       u"bra"_qs, u"alternativo"_qs, u"backup"_qs};
    const QString lower = name.toLower();
    QString mapped;
    mapped.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower[i];
        if (c.isHighSurrogate() && i + 1 < lower.size() && lower[i + 1].isLowSurrogate()) {
            ++i; // one code point, never kept
            mapped += u' ';
            continue;
        }
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u' ') {
            mapped += c;
        } else if (const qsizetype at = accented.indexOf(c); at >= 0) {
            mapped += plain[at];
        } else {
            mapped += u' ';
        }
    }
    // Only letters, digits and blanks are left, so whole words are exactly the blank-separated pieces.
    QStringList kept;
    // Tokens match whole words: "hd" goes, "hd2" stays. A name made of tokens alone gives an empty
    // key.
    for (const QStringView word : QStringView(mapped).split(u' ', Qt::SkipEmptyParts))
        if (!tokens.contains(word)) kept.append(word.toString());
    return kept.join(u' ');
}

// The back-reference asks for the same year again, so "(2020) (2021)" stays, while a run of three
// equal years shrinks to one in a single pass.
QString collapseRepeatedYear(const QString& name) {
    static const QRegularExpression repeated(QStringLiteral(R"(\((\d{4})\)(\s*\(\1\))+)"));
    QString out = name;
    out.replace(repeated, QStringLiteral("(\\1)"));
    return out.trimmed();
}

} // namespace orbanix
