#include "repositories/m3u_parser.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orbanix {

M3uException::M3uException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString M3uException::message() const {
    return QString::fromUtf8(what());
}

QString M3uException::toString() const {
    return QStringLiteral("Exception: ") + message();
}

namespace {

using Bytes = std::string_view;

const QString kNotPlaylist = QStringLiteral("O arquivo não parece ser uma playlist M3U.");
const QString kNoChannels = QStringLiteral("Nenhum canal encontrado na playlist.");

// The parser works on the UTF-8 bytes of the file and decodes only the pieces that become fields. Every
// delimiter it looks for (line breaks, '#', ',', '=', '"') is ASCII and never occurs inside a multi-byte
// sequence, so on valid UTF-8 this gives exactly what decoding the whole text first would give. Files
// with invalid sequences are decoded once (bad bytes become U+FFFD) and re-encoded before the scan.

bool isAsciiBlank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the blank that starts at p, 0 when there is none. Blanks are what QChar::isSpace accepts
// plus the byte-order mark, so a playlist saved with a BOM reads like one without.
size_t blankAt(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = p[0];
    if (c < 0x80) return isAsciiBlank(c) ? 1 : 0;
    const ptrdiff_t left = end - p;
    if (c == 0xC2) return left >= 2 && (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;
    if (left < 3) return 0;
    switch (c) {
    case 0xE1:
        return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0; // U+1680
    case 0xE2:
        if (p[1] == 0x80) return p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF ? 3 : 0;
        return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0; // U+205F
    case 0xE3:
        return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0; // U+3000
    case 0xEF:
        return p[1] == 0xBB && p[2] == 0xBF ? 3 : 0; // U+FEFF
    default:
        return 0;
    }
}

Bytes trimmed(Bytes s) {
    auto* b = reinterpret_cast<const unsigned char*>(s.data());
    auto* e = b + s.size();
    while (b < e) {
        const size_t n = blankAt(b, e);
        if (!n) break;
        b += n;
    }
    while (b < e) {
        if (e[-1] < 0x80) {
            if (!isAsciiBlank(e[-1])) break;
            --e;
            continue;
        }
        const unsigned char* start = e - 1;
        while (start > b && (*start & 0xC0) == 0x80 && e - start < 4)
            --start;
        if (blankAt(start, e) != size_t(e - start)) break;
        e = start;
    }
    return Bytes(reinterpret_cast<const char*>(b), size_t(e - b));
}

const char* findLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (hits) return p + __builtin_ctz(unsigned(hits));
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isValidUtf8(Bytes s) {
    auto* p = reinterpret_cast<const unsigned char*>(s.data());
    auto* end = p + s.size();
    while (p < end) {
#if defined(__SSE2__)
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(v)) break;
            p += 16;
        }
        if (p == end) break;
#endif
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            n = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else
            return false;
        if (end - p <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int k = 2; k <= n; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += n + 1;
    }
    return true;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Every name="value" of a line, left to right, exactly as the pattern ([a-zA-Z0-9-]+)="([^"]*)" matches
// them one after another. A match's opening quote is always the first quote after where the search
// stands, so the scan can jump from quote to quote instead of trying the pattern at every position.
template <typename Sink> void scanAttributes(Bytes line, Sink&& sink) {
    const char* pos = line.data();
    const char* const end = pos + line.size();
    while (pos < end) {
        auto* quote = static_cast<const char*>(std::memchr(pos, '"', size_t(end - pos)));
        if (!quote) return;
        if (quote - pos >= 2 && quote[-1] == '=' && isNameChar(quote[-2])) {
            const char* nameBegin = quote - 2;
            while (nameBegin > pos && isNameChar(nameBegin[-1]))
                --nameBegin;
            auto* close = static_cast<const char*>(std::memchr(quote + 1, '"', size_t(end - quote - 1)));
            if (!close) return; // no quote left, so no later attribute either
            sink(Bytes(nameBegin, size_t(quote - 1 - nameBegin)),
                 Bytes(quote + 1, size_t(close - quote - 1)));
            pos = close + 1;
        } else {
            pos = quote + 1;
        }
    }
}

bool nameIs(Bytes name, Bytes lowerWanted) {
    if (name.size() != lowerWanted.size()) return false;
    if (name == lowerWanted) return true; // names are nearly always written in lower case
    for (size_t i = 0; i < name.size(); ++i)
        if ((name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] | 0x20) : name[i]) != lowerWanted[i])
            return false;
    return true;
}

QString decode(Bytes s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Favourites, recents, hidden categories and resume marks store the ids built from this hash ("m3u_" +
// hash of the address, "g_" + hash of the group), so its definition must never change: not between
// runs, builds, platforms or versions. It reads the UTF-16 code units four at a time as a 64-bit number
// (first unit lowest), mixes them murmur-style and keeps 63 bits so the decimal text is never negative.
uint64_t stableHash64(QStringView text) {
    constexpr uint64_t k1 = 0x87c37b91114253d5ULL;
    constexpr uint64_t k2 = 0x4cf5ad432745937fULL;
    auto rotl = [](uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ (uint64_t(n) * k2);
    auto mix = [&](uint64_t w) {
        w *= k1;
        w = rotl(w, 31);
        w *= k2;
        h ^= w;
        h = rotl(h, 27) * 5 + 0x52dce729;
    };
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4)
        mix(uint64_t(u[i]) | uint64_t(u[i + 1]) << 16 | uint64_t(u[i + 2]) << 32 | uint64_t(u[i + 3]) << 48);
    if (i < n) {
        uint64_t w = 0;
        for (int shift = 0; i < n; ++i, shift += 16)
            w |= uint64_t(u[i]) << shift;
        mix(w);
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h & 0x7fffffffffffffffULL;
}

QString prefixedHash(const char16_t* prefix, QStringView text) {
    char16_t buf[32];
    qsizetype len = 0;
    for (const char16_t* p = prefix; *p; ++p)
        buf[len++] = *p;
    char digits[24];
    uint64_t v = stableHash64(text);
    int nd = 0;
    do {
        digits[nd++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (nd)
        buf[len++] = char16_t(digits[--nd]);
    return QString(reinterpret_cast<const QChar*>(buf), len);
}

// tvg-id as the channel record keeps it everywhere else: blank or "null" is no guide id, so a channel
// parsed now equals the same channel read back from the cache.
std::optional<QString> guideId(Bytes value) {
    const Bytes t = trimmed(value);
    if (t.empty()) return std::nullopt;
    if (t.size() == 4 && nameIs(t, "null")) return std::nullopt;
    return decode(t);
}

struct Group {
    QString title;
    QString id;
};

bool startsWith(Bytes line, Bytes prefix) {
    return line.size() >= prefix.size() && std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// "#EXTVLCOPT:http-user-agent=..." and "#EXTVLCOPT:http-referrer=..." (also spelt "referer").
void readPlayerOption(Bytes option, HttpHeaders& headers) {
    const size_t eq = option.find('=');
    if (eq == Bytes::npos) return;
    const Bytes name = trimmed(option.substr(0, eq));
    const QString value = decode(trimmed(option.substr(eq + 1)));
    if (nameIs(name, "http-user-agent"))
        setHttpHeader(headers, u"User-Agent", value);
    else if (nameIs(name, "http-referrer") || nameIs(name, "http-referer"))
        setHttpHeader(headers, u"Referer", value);
}

// "#EXTHTTP:{"User-Agent":"...","Referer":"...","Cookie":"..."}": every text member is a header.
void readHttpOption(Bytes object, HttpHeaders& headers) {
    const std::optional<json::Document> doc = json::Document::parse(object);
    if (!doc || !doc->root().isObject()) return;
    doc->root().forEachMember([&](std::string_view name, json::Ref value) {
        if (!value.isString()) return;
        const std::string_view v = value.stringView();
        setHttpHeader(headers, decode(name), decode(v));
    });
}

// A playlist names a guide or two; a header line naming thousands is not worth reading on.
constexpr qsizetype kMaxGuideUrls = 64;

struct GuideUrls {
    QStringList list; // first seen first
    QSet<QString> seen;

    void add(const QString& url) {
        if (url.isEmpty() || list.size() >= kMaxGuideUrls || seen.contains(url)) return;
        seen.insert(url);
        list.append(url);
    }
};

void addGuideUrls(Bytes value, GuideUrls& urls) {
    // The views split off point into `text`, which must outlive them.
    const QString text = decode(value);
    for (QStringView part : QStringView(text).split(u',')) {
        if (urls.list.size() >= kMaxGuideUrls) return;
        urls.add(part.trimmed().toString());
    }
}

// What one stretch of the file yields. Its channels are written straight into its own part of the one
// list every stretch shares, so no stretch's channels are copied into another list afterwards. Entries are
// numbered from 1 within the stretch; `unnamed` lists the channels named after that number ("Canal N"), which
// a later stretch renames once it knows how many channels came before it.
struct Part {
    Channel* room = nullptr; // a place for each #EXTINF of the stretch
    qsizetype count = 0;     // places filled
    GuideUrls guideUrls;
    QList<ChannelHeaders> httpHeaders;
    std::vector<Group> groups; // in order of first use
    std::vector<qsizetype> unnamed;
};

qsizetype countTags(Bytes text) {
    qsizetype tags = 0;
    for (size_t at = text.find("#EXTINF"); at != Bytes::npos; at = text.find("#EXTINF", at + 7))
        ++tags;
    return tags;
}

// `out.room` must hold countTags(text) channels.
void scanPart(Bytes text, Part& out) {
    std::unordered_map<Bytes, int> groupIndex;
    Bytes lastGroup;
    int lastGroupAt = -1;

    bool pending = false;
    Bytes title, tvgName, tvgLogo, tvgId, groupTitle, attrAgent, attrReferrer;
    bool hasName = false, hasLogo = false, hasId = false, hasGroup = false;
    // Player options seen since the last address; they belong to the next one.
    HttpHeaders optionHeaders;
    int accepted = 0;
    const QString allId = QString::fromUtf16(kAllCategoryId);

    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* lineEnd = findLineBreak(p, end);
        const Bytes line = trimmed(Bytes(p, size_t(lineEnd - p)));
        p = lineEnd + 1;
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (!startsWith(line, "#EXTINF")) {
                if (startsWith(line, "#EXTVLCOPT:"))
                    readPlayerOption(line.substr(11), optionHeaders);
                else if (startsWith(line, "#EXTHTTP:"))
                    readHttpOption(trimmed(line.substr(9)), optionHeaders);
                else if (startsWith(line, "#EXTM3U"))
                    scanAttributes(line, [&](Bytes name, Bytes value) {
                        if (nameIs(name, "x-tvg-url") || nameIs(name, "url-tvg"))
                            addGuideUrls(value, out.guideUrls);
                    });
                continue;
            }
            pending = true;
            hasName = hasLogo = hasId = hasGroup = false;
            attrAgent = attrReferrer = Bytes();
            scanAttributes(line, [&](Bytes name, Bytes value) {
                switch (name.size()) {
                case 6:
                    if (nameIs(name, "tvg-id")) tvgId = value, hasId = true;
                    break;
                case 8:
                    if (nameIs(name, "tvg-name"))
                        tvgName = value, hasName = true;
                    else if (nameIs(name, "tvg-logo"))
                        tvgLogo = value, hasLogo = true;
                    break;
                case 11:
                    if (nameIs(name, "group-title")) groupTitle = value, hasGroup = true;
                    break;
                case 13:
                    if (nameIs(name, "http-referrer")) attrReferrer = value;
                    break;
                case 15:
                    if (nameIs(name, "http-user-agent")) attrAgent = value;
                    break;
                default:
                    break;
                }
            });
            const size_t comma = line.rfind(',');
            title = comma == Bytes::npos ? Bytes() : trimmed(line.substr(comma + 1));
            continue;
        }
        if (!pending) {
            optionHeaders.clear(); // they went with an address that is no entry
            continue;
        }

        ++accepted;
        Channel c;
        c.directSource = decode(line);
        c.streamId = prefixedHash(u"m3u_", *c.directSource);
        c.num = accepted;
        if (!title.empty()) {
            c.name = decode(title);
        } else if (const Bytes n = hasName ? trimmed(tvgName) : Bytes(); !n.empty()) {
            c.name = decode(n);
        } else {
            c.name = QStringLiteral("Canal ") + QString::number(accepted);
            out.unnamed.push_back(out.count);
        }
        if (hasLogo) c.streamIcon = decode(tvgLogo);
        if (hasId) c.epgChannelId = guideId(tvgId);
        const Bytes group = hasGroup ? trimmed(groupTitle) : Bytes();
        if (group.empty()) {
            c.categoryId = allId;
        } else {
            if (lastGroupAt < 0 || group != lastGroup) {
                auto [it, added] = groupIndex.try_emplace(group, int(out.groups.size()));
                if (added) {
                    QString name = decode(group);
                    QString id = M3uParser::m3uGroupId(name);
                    out.groups.push_back({std::move(name), std::move(id)});
                }
                lastGroup = group;
                lastGroupAt = it->second;
            }
            const Group& g = out.groups[size_t(lastGroupAt)];
            c.categoryId = g.id;
            c.group = g.title;
        }
        HttpHeaders headers;
        if (!attrAgent.empty()) setHttpHeader(headers, u"User-Agent", decode(attrAgent));
        if (!attrReferrer.empty()) setHttpHeader(headers, u"Referer", decode(attrReferrer));
        for (const HttpHeader& h : std::as_const(optionHeaders))
            setHttpHeader(headers, h.name, h.value);
        if (const size_t bar = line.find('|'); bar != Bytes::npos)
            for (const HttpHeader& h : parsePipeHeaders(decode(line.substr(bar + 1))))
                setHttpHeader(headers, h.name, h.value);
        if (!headers.isEmpty())
            out.httpHeaders.append(ChannelHeaders{.channel = out.count, .headers = std::move(headers)});
        optionHeaders.clear();
        attrAgent = attrReferrer = Bytes();
        out.room[out.count++] = std::move(c);
        pending = false;
    }
}

// Where a second stretch may begin at or after `from`: right after an address line. The scan has nothing
// pending there (the address ended its entry, or was dropped together with any player options before
// it), so a scan that starts there reads the rest exactly as one going through the whole file. `text`
// when there is no such place.
const char* stretchStart(Bytes text, size_t from) {
    const char* const end = text.data() + text.size();
    const char* p = findLineBreak(text.data() + from, end);
    while (p < end) {
        const char* lineStart = p + 1;
        const char* lineEnd = findLineBreak(lineStart, end);
        const Bytes line = trimmed(Bytes(lineStart, size_t(lineEnd - lineStart)));
        if (!line.empty() && line.front() != '#') return lineEnd < end ? lineEnd + 1 : text.data();
        p = lineEnd;
    }
    return text.data();
}

// Joins what a later stretch found to what the earlier ones found. The later stretch's channels follow
// the earlier one's places; they move down only when the earlier stretch left places empty (an #EXTINF
// without an address).
void appendPart(Part& into, Part&& later) {
    const qsizetype offset = into.count;
    for (const qsizetype i : later.unnamed) {
        later.room[i].name = QStringLiteral("Canal ") + QString::number(offset + i + 1);
        into.unnamed.push_back(offset + i);
    }
    for (qsizetype i = 0; i < later.count; ++i) {
        Channel& c = later.room[i];
        c.num += int(offset);
        if (into.room + offset + i != &c) into.room[offset + i] = std::move(c);
    }
    into.count += later.count;
    for (ChannelHeaders& h : later.httpHeaders) {
        h.channel += offset;
        into.httpHeaders.append(std::move(h));
    }
    for (const QString& url : std::as_const(later.guideUrls.list))
        into.guideUrls.add(url);
    QSet<QString> known;
    for (const Group& g : into.groups)
        known.insert(g.title);
    for (Group& g : later.groups)
        if (!known.contains(g.title)) into.groups.push_back(std::move(g));
}

M3uResult scan(Bytes text, size_t splitAbove) {
    // A large file is read as two stretches at once, the second on a thread of its own (not a pool's: the
    // caller may itself be running on a pool whose other threads are busy). Every entry has an #EXTINF, so
    // their number bounds the list: one allocation, each stretch filling its own part of it.
    QList<Channel> channels;
    Part first;
    const char* cut = text.size() > splitAbove ? stretchStart(text, text.size() / 2) : text.data();
    if (cut == text.data()) {
        channels.resize(countTags(text));
        first.room = channels.data();
        scanPart(text, first);
    } else {
        const size_t head = size_t(cut - text.data());
        const qsizetype firstTags = countTags(text.substr(0, head));
        channels.resize(firstTags + countTags(text.substr(head)));
        first.room = channels.data();
        Part second;
        second.room = channels.data() + firstTags;
        std::exception_ptr secondFailed;
        std::thread worker([&] {
            try {
                scanPart(text.substr(head), second);
            } catch (...) {
                secondFailed = std::current_exception();
            }
        });
        try {
            scanPart(text.substr(0, head), first);
        } catch (...) {
            worker.join();
            throw;
        }
        worker.join();
        if (secondFailed) std::rethrow_exception(secondFailed);
        appendPart(first, std::move(second));
    }
    channels.resize(first.count);

    if (channels.isEmpty()) {
        if (text.find("#EXTINF") == Bytes::npos) throw M3uException(kNotPlaylist);
        throw M3uException(kNoChannels);
    }

    M3uResult result;
    result.channels = std::move(channels);
    result.guideUrls = std::move(first.guideUrls.list);
    result.httpHeaders = std::move(first.httpHeaders);
    std::vector<Group>& groups = first.groups;
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.title < b.title; });
    result.categories.reserve(qsizetype(groups.size()));
    for (Group& g : groups)
        result.categories.append(
            ContentCategory{.categoryId = g.id, .categoryName = g.title, .parentId = 0, .count = 0});
    return result;
}

} // namespace

M3uParser::M3uParser(QNetworkAccessManager* network, std::chrono::milliseconds responseTimeout,
                     std::chrono::milliseconds downloadTimeout)
    : network_(network)
    , responseTimeout_(responseTimeout)
    , downloadTimeout_(downloadTimeout) {}

QList<Channel> M3uResult::channelsWithHeaders() const {
    QList<Channel> out = channels;
    for (const ChannelHeaders& h : httpHeaders)
        if (h.channel >= 0 && h.channel < out.size()) out[h.channel].httpHeaders = h.headers;
    return out;
}

uint64_t M3uParser::stableHash(QStringView text) {
    return stableHash64(text);
}

QString M3uParser::m3uGroupId(const QString& title) {
    return prefixedHash(u"g_", title.toLower());
}

QHash<QString, QString> M3uParser::_parseAttributes(QStringView line) {
    QHash<QString, QString> out;
    const QByteArray bytes = line.toUtf8();
    scanAttributes(Bytes(bytes.constData(), size_t(bytes.size())),
                   [&](Bytes name, Bytes value) { out.insert(decode(name).toLower(), decode(value)); });
    return out;
}

M3uResult M3uParser::parseM3u(QStringView text) {
    const QByteArray bytes = text.toUtf8();
    return scan(Bytes(bytes.constData(), size_t(bytes.size())), kSplitAbove);
}

M3uResult M3uParser::parseM3u(const QByteArray& bytes) {
    return parseM3u(bytes, kSplitAbove);
}

M3uResult M3uParser::parseM3u(const QByteArray& bytes, qsizetype splitAbove) {
    const size_t split = size_t(std::max<qsizetype>(splitAbove, 0));
    const Bytes raw(bytes.constData(), size_t(bytes.size()));
    if (isValidUtf8(raw)) return scan(raw, split);
    // Repairing makes the text longer (each bad byte becomes three); whether it is split is decided on the
    // bytes as given, so a text asked to be read in one piece stays in one piece.
    const QByteArray repaired = QString::fromUtf8(bytes).toUtf8();
    const size_t repairedSplit = size_t(bytes.size()) > split ? split : size_t(repaired.size());
    return scan(Bytes(repaired.constData(), size_t(repaired.size())), repairedSplit);
}

namespace {

// What the worker hands back: the channels, or the message of the failure it met.
using ParseOutcome = std::variant<M3uResult, QString>;

struct ReplyDeleter {
    void operator()(QNetworkReply* r) const { r->deleteLater(); }
};

} // namespace

QCoro::Task<M3uResult> M3uParser::fetch(QString url, SyncControl* control) {
    const QPointer<SyncControl> watched(control);
    if (watched) {
        watched->throwIfCancelled();
        watched->enter(SyncStage::downloading);
    }
    // Read as tolerantly as the portal that accepted it: blanks, '|', braces or a lone '%' are encoded, not
    // refused. Only an HTTP address with a host can be downloaded.
    const QUrl target(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != u"http" && scheme != u"https") || target.host().isEmpty())
        throw M3uException(QStringLiteral("URL do M3U inválida."));
    if (!network_) throw std::runtime_error("network access manager is gone");

    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("VLC/3.0.20 LibVLC/3.0.20"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network_->get(request));

    // One deadline for the response to begin, then a fresh one for the whole body. The reply is aborted
    // from the event loop, never from inside a signal of its own or of the timer.
    struct Watch {
        bool begun = false;
        bool responseTimedOut = false;
        bool downloadTimedOut = false;
        bool stalled = false;
        bool cancelled = false;
    };
    auto watch = std::make_shared<Watch>();
    auto* deadline = new QTimer(reply.get());
    deadline->setSingleShot(true);
    QNetworkReply* raw = reply.get();
    auto abortLater = [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); };
    QObject::connect(deadline, &QTimer::timeout, raw, [watch, abortLater] {
        (watch->begun ? watch->downloadTimedOut : watch->responseTimedOut) = true;
        abortLater();
    });
    const std::chrono::milliseconds downloadTimeout = downloadTimeout_;
    QObject::connect(raw, &QNetworkReply::metaDataChanged, deadline,
                     [watch, raw, deadline, abortLater, downloadTimeout] {
                         const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         // A redirect is followed by the manager; the answer begins with the final response.
                         if (watch->begun || !code.isValid() || (code.toInt() >= 300 && code.toInt() < 400))
                             return;
                         watch->begun = true;
                         if (code.toInt() != 200) {
                             deadline->stop();
                             abortLater(); // the body of a refusal is not needed
                             return;
                         }
                         deadline->start(downloadTimeout);
                     });
    deadline->start(responseTimeout_);
    // No byte for the stall limit ends the download at once, whatever the deadlines above leave.
    auto* stall = new QTimer(raw);
    stall->setSingleShot(true);
    QObject::connect(stall, &QTimer::timeout, raw, [watch, abortLater] {
        watch->stalled = true;
        abortLater();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, stall, [stall] { stall->start(); });
    QObject::connect(raw, &QNetworkReply::downloadProgress, stall,
                     [stall, watched](qint64 received, qint64 total) {
                         stall->start();
                         if (watched) watched->received(received, total);
                     });
    if (watched)
        QObject::connect(watched.data(), &SyncControl::cancelRequested, raw, [watch, abortLater] {
            watch->cancelled = true;
            abortLater();
        });
    stall->start(stallLimit_);

    co_await raw;
    deadline->stop();
    stall->stop();
    if (watch->cancelled || (watched && watched->cancelled())) throw SyncCancelled();
    if (watch->stalled) throw ProviderStalled(SyncStage::downloading);

    if (watch->responseTimedOut)
        throw M3uException(QStringLiteral("O servidor do M3U não respondeu no tempo esperado."));
    const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (code.isValid()) {
        const int status = code.toInt();
        if (status == 401 || status == 403)
            throw M3uException(QStringLiteral("Servidor recusou as credenciais desta lista."));
        if (status != 200) throw M3uException(QStringLiteral("Servidor do M3U respondeu %1.").arg(status));
    }
    if (watch->downloadTimedOut)
        throw M3uException(QStringLiteral("O download da lista passou de 10 minutos."));
    if (raw->error() != QNetworkReply::NoError) throw std::runtime_error(raw->errorString().toStdString());

    const QByteArray body = raw->readAll();
    reply.reset();
    if (body.isEmpty()) throw M3uException(QStringLiteral("O servidor devolveu uma lista vazia."));

    if (watched) watched->enter(SyncStage::reading);
    auto job = [body]() -> ParseOutcome {
        try {
            return M3uParser::parseM3u(body);
        } catch (const M3uException& e) {
            return e.message();
        }
    };
    ParseOutcome outcome = co_await QtConcurrent::run(job);
    if (watched) watched->throwIfCancelled();
    if (auto* failure = std::get_if<QString>(&outcome)) throw M3uException(*failure);
    co_return std::move(std::get<M3uResult>(outcome));
}

QCoro::Task<void> M3uParser::downloadTo(QString url, QString path, std::chrono::milliseconds stallTimeout) {
    const QUrl target(url.trimmed(), QUrl::StrictMode);
    if (!target.isValid() || target.scheme().isEmpty() || target.isLocalFile())
        throw std::runtime_error("invalid address");
    if (!network_) throw std::runtime_error("network access manager is gone");
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(file->errorString().toStdString());

    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("VLC/3.0.20 LibVLC/3.0.20"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(stallTimeout.count()));
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network_->get(request));
    QNetworkReply* raw = reply.get();
    auto writeFailed = std::make_shared<bool>(false);
    // Written as it arrives: the reply never holds more than what came since the last read.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, file, writeFailed] {
        const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (code.isValid() && code.toInt() != 200) return;
        const QByteArray chunk = raw->readAll();
        if (!*writeFailed && file->write(chunk) != chunk.size()) {
            *writeFailed = true;
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    co_await raw;

    const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (code.isValid() && code.toInt() != 200)
        throw std::runtime_error("status " + std::to_string(code.toInt()));
    if (*writeFailed) throw std::runtime_error(file->errorString().toStdString());
    if (raw->error() != QNetworkReply::NoError) throw std::runtime_error(raw->errorString().toStdString());
    const QByteArray rest = raw->readAll();
    if (file->write(rest) != rest.size() || !file->flush())
        throw std::runtime_error(file->errorString().toStdString());
    file->close();
}

} // namespace orbanix
