/*
 * Reads an XMLTV guide, plain or gzip, piece by piece and keeps the programmes of a time window in
 * a compact form that is looked up by channel. Bytes enter through feed() or readFile(), are
 * inflated if needed, and gather in one buffer from which scan() takes whole elements. channel()
 * and programme() read these, keep() stores the texts in shared blocks, and finish() sorts, fills
 * in missing ends, builds the index and hands the guide over. Entries become Qt strings and dates
 * when they are asked for. The last functions test for and write gzip files.
 */
#include "repositories/xmltv_guide.h"

#include "shared/iso_date.h"
#include "shared/json_utils.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace orbanix {

namespace {

// Programme texts are packed into blocks of this size instead of one string each; a programme
// refers to them by block number, offset and lengths.
constexpr size_t kBlockSize = 1 << 20;
// Cut at these lengths (UTF-8 bytes): a screen shows a line of title and a few lines of description, and a
// file that repeats megabytes of text per programme must not keep them.
constexpr size_t kMaxTitle = 512;
constexpr size_t kMaxDescription = 2048;
// No programme or channel element of a real guide comes near this; past it the file is not a guide.
constexpr size_t kMaxElement = 16u << 20;
// Bytes read from a file or handed to the reader in one step, and the size of both buffers when
// compressing.
constexpr size_t kChunk = 4 << 20;
// Marks a programme whose end was not given. parseTime() cannot produce it, as the years it
// accepts lie far from this value.
constexpr int64_t kUnknownStop = INT64_MIN;
// Programme times outside these years are taken for damage, not for a guide.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2199;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool startsWith(const char* p, const char* end, std::string_view prefix) {
    // The length is compared first, so a prefix cut off by the end of the buffer gives false
    // without reading past it.
    return size_t(end - p) >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

const char* find(const char* p, const char* end, std::string_view needle) {
    // An empty or reversed range finds nothing, so callers may pass a start just past the last
    // match.
    if (p >= end) return nullptr;
    return static_cast<const char*>(memmem(p, size_t(end - p), needle.data(), needle.size()));
}

// The '>' that ends the tag opened at p, skipping quoted attribute values; nothing when not there yet.
const char* tagEnd(const char* p, const char* end) {
    // Holds the quote character that is open, or 0. In a tag like <title lang="a>b"> the first '>'
    // is passed over because the double quote is still open. An unclosed quote runs to the end of
    // the range and gives null.
    char quote = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return p;
        }
    }
    return nullptr;
}

// Calls `f` with the name and raw value of each quoted attribute. Both are views into `s`:
// entities are not decoded, and a caller that keeps them longer than the buffer must copy them.
template <typename F> void forEachAttribute(std::string_view s, F&& f) {
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSpace(s[i]))
            ++i;
        const size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && !isSpace(s[i]))
            ++i;
        const std::string_view name = s.substr(nameStart, i - nameStart);
        while (i < s.size() && isSpace(s[i]))
            ++i;
        if (i >= s.size() || s[i] != '=') {
            // A name without '=' is dropped. Stepping on when the name is empty makes sure that
            // each round moves forward.
            if (i == nameStart) ++i;
            continue;
        }
        ++i;
        while (i < s.size() && isSpace(s[i]))
            ++i;
        // An unquoted value is not reported. In start=2024 stop="x" the text 2024 is read next as
        // a name without '=' and dropped, and stop is then found as usual.
        if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) continue;
        const char quote = s[i++];
        const size_t close = s.find(quote, i);
        // Without the closing quote there is no telling where the next attribute starts, so the
        // rest is given up.
        if (close == std::string_view::npos) return;
        f(name, s.substr(i, close - i));
        i = close + 1;
    }
}

void appendUtf8(std::string& out, uint32_t cp) {
    // Zero, surrogates and values past the Unicode range become the replacement character, so the
    // output stays valid UTF-8.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // U+00E9 takes this branch: the upper bits give 0xC3, the lower six give 0xA9.
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// One entity reference at s (which starts with '&'); the bytes it took, 0 when it is none we expand.
// Only the predefined five and character references: declared entities stay as they are written.
size_t appendEntity(std::string& out, std::string_view s) {
    // Looking at 12 bytes is enough for the longest plain form, such as &#x10FFFF; with 10, and
    // keeps a stray '&' from searching the whole text. A semicolon at index 1 means an empty name,
    // which must be refused before name[0] is read.
    const size_t semi = s.substr(0, 12).find(';');
    if (semi == std::string_view::npos || semi < 2) return 0;
    const std::string_view name = s.substr(1, semi - 1);
    if (name == "amp")
        out += '&';
    else if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else if (name[0] == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        uint32_t cp = 0;
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return 0;
            cp = cp * (hex ? 16 : 10) + uint32_t(d);
            // Long digit runs are held just past the valid range, so the 32-bit value cannot wrap
            // round to a valid character; appendUtf8() then writes the replacement character.
            if (cp > 0x10FFFF) cp = 0x110000;
        }
        appendUtf8(out, cp);
    } else {
        return 0;
    }
    return semi + 1;
}

// Character data of an element: entities decoded, CDATA taken as it is, nested tags dropped, trimmed.
void appendText(std::string& out, std::string_view raw) {
    // Text is added to `out` without clearing it first. Blanks are trimmed before decoding, so
    // those inside a CDATA section or written as references stay.
    raw = trimmed(raw);
    // Text with neither '&' nor '<' needs no decoding and is copied in one go.
    if (raw.find_first_of("&<") == std::string_view::npos) {
        out.append(raw);
        return;
    }
    size_t i = 0;
    while (i < raw.size()) {
        const size_t special = raw.find_first_of("&<", i);
        if (special == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, special - i));
        i = special;
        if (raw[i] == '&') {
            const size_t used = appendEntity(out, raw.substr(i));
            if (used) {
                i += used;
            } else {
                // In AT&T no reference follows, so the '&' is written as it stands and reading
                // goes on one byte later.
                out += '&';
                ++i;
            }
        } else if (raw.substr(i, 9) == "<![CDATA[") {
            const size_t close = raw.find("]]>", i + 9);
            // A section without its end takes all the remaining text.
            const size_t stop = close == std::string_view::npos ? raw.size() : close;
            out.append(raw.substr(i + 9, stop - i - 9));
            i = close == std::string_view::npos ? raw.size() : close + 3;
        } else {
            // Drops the tag but keeps the text around it: a<b>c</b> gives ac. A tag that is not
            // closed drops the rest.
            const size_t gt = raw.find('>', i);
            i = gt == std::string_view::npos ? raw.size() : gt + 1;
        }
    }
}

// Cuts UTF-8 text at no more than `max` bytes without splitting a character.
void capUtf8(std::string& s, size_t from, size_t max) {
    // Measures from `from`, the start of the newest text in a shared block; what lies before it is
    // not touched.
    if (s.size() - from <= max) return;
    size_t cut = from + max;
    // s[cut] is the first byte to go. If it continues a character, the cut moves back to that
    // character's first byte: for the bytes 61 C3 A9 and max 2 it moves from 2 to 1 and leaves
    // just the a.
    while (cut > from && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    s.resize(cut);
}

// Tells a whole name from the start of a longer one, so that <titles> is not read as <title>.
bool isNameEnd(char c) {
    return isSpace(c) || c == '>' || c == '/';
}

// Local time as the other guide readers make it: the zone's offset looked up once per span of time.
QDateTime localTime(int64_t epochSeconds) {
    return QDateTime::fromSecsSinceEpoch(epochSeconds, Qt::OffsetFromUTC, localOffsetAt(epochSeconds));
}

// Days from 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last. For 1970-01-01: y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
// 135080 - 719468 is 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day of the year counted from 1 March, which gives 0. The -3 wraps in unsigned arithmetic and
    // comes out right again after the addition: m = 3 gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// The other spellings of a language in guide files: ISO 639-2 codes besides the two-letter ones.
std::string_view longLanguageCode(std::string_view code) {
    if (code == "pt") return "por";
    if (code == "en") return "eng";
    if (code == "es") return "spa";
    if (code == "fr") return "fra";
    if (code == "de") return "deu";
    if (code == "it") return "ita";
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// gzip, inflated as it comes

struct XmltvReader::Inflater {
    // Zeroed, so zlib finds null allocators and uses its own.
    z_stream zs{};
    // True once zlib set itself up; push() refuses to work and the destructor has nothing to
    // release without it.
    bool ready = false;
    bool ended = false; // the last member ended
    bool damaged = false;
    std::string out;

    Inflater() {
        // 15 is the largest window, and adding 16 makes zlib expect a gzip header and check the
        // trailer.
        ready = inflateInit2(&zs, 15 + 16) == Z_OK;
        // One output buffer, used again for each step, so however far the data expands the sink
        // gets at most 256 KiB at a time.
        out.resize(256 * 1024);
    }
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }

    // Inflates `data`, handing each piece of output to `sink`; false on damaged input.
    template <typename Sink> bool push(const char* data, size_t size, Sink&& sink) {
        if (!ready) return false;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        // zlib counts its input in uInt, so one call must stay below 4 GiB.
        zs.avail_in = uInt(size);
        while (zs.avail_in > 0) {
            if (ended) {
                // Another member follows; bytes after a complete member that start none are padding.
                if (static_cast<unsigned char>(zs.next_in[0]) != 0x1f) return true;
                // Makes the stream ready for the next member while keeping its memory; the input
                // position is left where it is.
                inflateReset(&zs);
                ended = false;
            }
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            const size_t produced = out.size() - zs.avail_out;
            // The sink stopping is not damage: the reader has already noted its own reason, so
            // this returns true.
            if (produced && !sink(out.data(), produced)) return true;
            if (rc == Z_STREAM_END) {
                ended = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                damaged = true;
                return false;
            } else if (rc == Z_BUF_ERROR && produced == 0) {
                // No progress without more input is the normal end of a piece; inflating goes on
                // with the next push().
                break;
            }
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Times

bool XmltvReader::parseTime(std::string_view text, int64_t& epochSeconds) {
    // Writes `epochSeconds` just on success. For 20240315183000 +0100 the 14 digits give 18:30
    // local time, the offset is 3600 seconds, and the result is 1710523800, which is 17:30 UTC.
    text = trimmed(text);
    size_t n = 0;
    while (n < text.size() && n < 14 && text[n] >= '0' && text[n] <= '9')
        ++n;
    // Accepts a date alone or with hours, minutes and seconds, the missing parts being 0. A
    // fifteenth digit is left over for the zone and refused there.
    if (n != 8 && n != 10 && n != 12 && n != 14) return false;
    auto num = [&](size_t at, size_t len) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    const int year = num(0, 4), month = num(4, 2), day = num(6, 2);
    const int hour = n >= 10 ? num(8, 2) : 0;
    const int minute = n >= 12 ? num(10, 2) : 0;
    const int second = n >= 14 ? num(12, 2) : 0;
    // A real calendar day, in years a guide can mean: 30 February, year 0000 or 9999 are no programme time.
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || hour > 23 ||
        minute > 59 || second > 60)
        return false;
    // 2000 is a leap year and 1900 is not, so 29 February is accepted in the first and refused in
    // the second.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0)) return false;

    std::string_view zone = trimmed(text.substr(n));
    // A time without a zone is taken as UTC.
    int offset = 0;
    if (!zone.empty()) {
        if (zone[0] == '+' || zone[0] == '-') {
            const int sign = zone[0] == '-' ? -1 : 1;
            std::string_view digits = zone.substr(1);
            // Colons are dropped, so +01:00 and +0100 both become 0100; +01 is taken as whole
            // hours.
            std::string packed;
            for (char c : digits) {
                if (c == ':') continue;
                if (c < '0' || c > '9') return false;
                packed += c;
            }
            if (packed.size() != 2 && packed.size() != 4) return false;
            const int hh = (packed[0] - '0') * 10 + (packed[1] - '0');
            const int mm = packed.size() == 4 ? (packed[2] - '0') * 10 + (packed[3] - '0') : 0;
            if (hh > 14 || mm > 59) return false;
            // East of Greenwich is positive and is subtracted below, since local time there runs
            // ahead of UTC.
            offset = sign * (hh * 3600 + mm * 60);
        } else if (zone != "Z" && zone != "UTC" && zone != "GMT") {
            return false;
        }
    }
    epochSeconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 +
                   second - offset;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Reading

XmltvReader::XmltvReader(XmltvOptions options)
    : options_(std::move(options))
    , guide_(std::make_unique<XmltvGuide>()) {
    // The window is half open: a programme must end after windowStart_ and start before
    // windowEnd_.
    windowStart_ = options_.now - options_.keepBefore;
    windowEnd_ = options_.now + options_.keepAfter;
    language_ = options_.language.toLower().toStdString();
}

XmltvReader::~XmltvReader() = default;

bool XmltvReader::feed(const char* data, size_t size) {
    // False tells the caller to stop feeding. An empty piece does not mean the end; that is told
    // by finish().
    if (failed_ || size == 0) return !failed_;
    if (!kindKnown_) {
        // gzip tells itself by its first two bytes whatever the server calls it.
        head_.append(data, size);
        // A first piece of one byte is held back until a second shows the format; finish() takes
        // it over if none comes.
        if (head_.size() < 2) return true;
        kindKnown_ = true;
        if (static_cast<unsigned char>(head_[0]) == 0x1f && static_cast<unsigned char>(head_[1]) == 0x8b)
            inflater_ = std::make_unique<Inflater>();
        // The held bytes move to a local before head_ is emptied, and go through feed() again,
        // which now passes this branch because kindKnown_ is set.
        const std::string head = std::move(head_);
        head_.clear();
        return feed(head.data(), head.size());
    }
    if (inflater_) {
        const bool ok = inflater_->push(data, size, [this](const char* p, size_t n) {
            // Each inflated piece is scanned before the next is made, so the whole unpacked guide
            // does not pile up in the buffer.
            buffer_.append(p, n);
            return scan(false);
        });
        // When scan() has already failed, its own reason is kept rather than being replaced by
        // `broken`.
        if (!ok && !failed_) {
            failed_ = true;
            failure_ = XmltvStatus::broken;
        }
        return !failed_;
    }
    buffer_.append(data, size);
    return scan(false);
}

// Takes complete items from buffer_, starting at pos_, and leaves an unfinished one for the next
// call. False means the reading has failed for good; with `atEnd` no more bytes will come.
bool XmltvReader::scan(bool atEnd) {
    if (failed_) return false;
    const char* const base = buffer_.data();
    const char* const end = base + buffer_.size();
    const char* p = base + pos_;
    // Frees the buffer, so `p`, `base` and `end` are dangling afterwards and each use returns at
    // once.
    auto fail = [&](XmltvStatus why) {
        failed_ = true;
        failure_ = why;
        buffer_.clear();
        buffer_.shrink_to_fit();
        pos_ = 0;
        return false;
    };
    // Before the root only blanks, a byte-order mark, declarations and comments may stand.
    auto onlyPrologue = [&](const char* from, const char* to) {
        if (sawRoot_) return true;
        if (to - from >= 3 && std::memcmp(from, "\xEF\xBB\xBF", 3) == 0) from += 3;
        for (; from < to; ++from)
            if (!isSpace(*from)) return false;
        return true;
    };

    bool incomplete = false;
    while (p < end) {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!lt) {
            if (!onlyPrologue(p, end)) return fail(XmltvStatus::notXmltv);
            p = end;
            break;
        }
        if (!onlyPrologue(p, lt)) return fail(XmltvStatus::notXmltv);
        p = lt;
        // With so few bytes an opening like <![CDATA[ may be cut short and look like another
        // declaration, so the scan waits for more. At the end of the input it is judged as it
        // stands.
        if (end - lt < 12 && !atEnd) {
            incomplete = true;
            break;
        }
        // Stays null while the end of the item at `lt` has not arrived; nothing of it is consumed
        // then, and it is read again from its '<' next time.
        const char* next = nullptr;
        if (lt + 1 < end && lt[1] == '?') {
            const char* close = find(lt + 2, end, "?>");
            if (close) {
                const std::string_view decl(lt, size_t(close - lt));
                if (startsWith(lt, end, "<?xml")) {
                    // Encoding names may be written in either case, so a lower-case copy is
                    // searched. The flag just decides how the kept bytes are turned into strings
                    // later.
                    std::string lower(decl);
                    std::transform(lower.begin(), lower.end(), lower.begin(),
                                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; });
                    guide_->latin1_ = lower.find("iso-8859-1") != std::string::npos ||
                                      lower.find("latin1") != std::string::npos ||
                                      lower.find("windows-1252") != std::string::npos;
                }
                next = close + 2;
            }
        } else if (startsWith(lt, end, "<!--")) {
            if (const char* close = find(lt + 4, end, "-->")) next = close + 3;
        } else if (startsWith(lt, end, "<![CDATA[")) {
            // Skipped as one item, so that a '<' within it is not taken for a tag.
            if (const char* close = find(lt + 9, end, "]]>")) next = close + 3;
        } else if (lt + 1 < end && lt[1] == '!') {
            // A document type declaration, internal subset included, is skipped unread: no entity it
            // declares is ever expanded.
            const char* q = lt + 2;
            // A '[' before the first '>' means an internal subset. In <!DOCTYPE tv [<!ENTITY a
            // "b">]> the '>' of the entity must not end the declaration, so the end is sought
            // after the ']'.
            while (q < end && *q != '[' && *q != '>')
                ++q;
            if (q < end && *q == '>') {
                next = q + 1;
            } else if (q < end) {
                if (const char* close = find(q, end, "]")) {
                    const char* gt = static_cast<const char*>(std::memchr(close, '>', size_t(end - close)));
                    if (gt) next = gt + 1;
                }
            }
        } else if (lt + 1 < end && lt[1] == '/') {
            if (const char* gt = static_cast<const char*>(std::memchr(lt, '>', size_t(end - lt)))) {
                // Blanks before the '>' are allowed. Scanning goes on after the root's end.
                if (trimmed(std::string_view(lt + 2, size_t(gt - lt - 2))) == "tv") sawEnd_ = true;
                next = gt + 1;
            }
        } else {
            const char* nameEnd = lt + 1;
            while (nameEnd < end && !isNameEnd(*nameEnd))
                ++nameEnd;
            if (const char* gt = nameEnd < end ? tagEnd(nameEnd, end) : nullptr) {
                const std::string_view name(lt + 1, size_t(nameEnd - lt - 1));
                const bool selfClosing = gt[-1] == '/';
                if (!sawRoot_) {
                    // The first element decides: anything but tv, an HTML error page for example,
                    // is refused here.
                    if (name != "tv") return fail(XmltvStatus::notXmltv);
                    sawRoot_ = true;
                    // A self-closed root is a complete guide without content.
                    sawEnd_ = selfClosing;
                    next = gt + 1;
                } else if (name == "programme" || name == "channel") {
                    const std::string_view attributes(nameEnd, size_t(gt - nameEnd - (selfClosing ? 1 : 0)));
                    if (selfClosing) {
                        if (name == "programme")
                            programme(attributes, {});
                        else
                            channel(attributes, {});
                        next = gt + 1;
                    } else {
                        const std::string_view closeTag = name == "programme" ? "</programme>" : "</channel>";
                        // The element is handled once its closing tag is in the buffer, so
                        // programme() and channel() see whole bodies and each element is counted
                        // once, even if it came in several pieces.
                        if (const char* close = find(gt + 1, end, closeTag)) {
                            const std::string_view body(gt + 1, size_t(close - gt - 1));
                            if (name == "programme")
                                programme(attributes, body);
                            else
                                channel(attributes, body);
                            next = close + closeTag.size();
                        }
                    }
                } else {
                    // Anything else at the top level: its children are skipped as they come.
                    next = gt + 1;
                }
            }
        }
        if (!next) {
            incomplete = true;
            break;
        }
        p = next;
    }
    if (incomplete && size_t(end - p) > kMaxElement) return fail(XmltvStatus::broken);
    pos_ = size_t(p - base);
    if (!atEnd) {
        // Moves the unfinished item to the front, so the buffer holds little more than that item
        // and the next piece. At the end pos_ is left alone, because finish() compares it with the
        // buffer size to find a cut item.
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    return true;
}

std::optional<uint32_t> XmltvReader::channelIndex(std::string_view id) {
    // Programmes come grouped by channel: most look-ups are the one before.
    if (haveLastChannel_ && id == lastChannelId_) return lastChannel_;
    auto it = channelIds_.find(std::string(id));
    uint32_t index;
    if (it != channelIds_.end()) {
        index = it->second;
    } else {
        // A channel named only by programmes counts against the limit like a declared one.
        if (channelIds_.size() >= options_.maxChannels) return std::nullopt;
        // The index is the position in channels_. Nothing is removed from that list while reading,
        // so it stays valid for the programmes that follow.
        index = uint32_t(guide_->channels_.size());
        XmltvGuide::GuideChannel c;
        c.id = QString::fromUtf8(id.data(), qsizetype(id.size()));
        guide_->channels_.push_back(std::move(c));
        channelIds_.emplace(std::string(id), index);
    }
    // A copy is needed: `id` may point into the buffer or into scratch_, and both change before
    // the next look-up.
    lastChannelId_.assign(id);
    lastChannel_ = index;
    haveLastChannel_ = true;
    return index;
}

void XmltvReader::channel(std::string_view attributes, std::string_view body) {
    // Counts the elements met, including those dropped below for lack of an id or of room.
    ++guide_->stats_.channels;
    std::string id;
    forEachAttribute(attributes, [&](std::string_view name, std::string_view value) {
        if (name == "id") {
            // appendText() adds to what is there, so a repeated id attribute must clear first; the
            // last one counts.
            id.clear();
            appendText(id, value);
        }
    });
    if (id.empty()) return;
    // A channel declared twice, or named earlier by a programme, shares one entry and gathers the
    // display names of all its declarations.
    const std::optional<uint32_t> index = channelIndex(id);
    if (!index) return;
    XmltvGuide::GuideChannel& c = guide_->channels_[*index];
    const char* p = body.data();
    const char* const end = p + body.size();
    while (const char* lt = find(p, end, "<display-name")) {
        const char* gt = tagEnd(lt, end);
        if (!gt) break;
        p = gt + 1;
        // Index 13 is the character after <display-name; it lies within the body because the tag's
        // '>' was found at or after it.
        if (gt[-1] == '/' || !isNameEnd(lt[13])) continue;
        const char* close = find(gt + 1, end, "</display-name>");
        if (!close) break;
        scratch_.clear();
        appendText(scratch_, std::string_view(gt + 1, size_t(close - gt - 1)));
        if (!scratch_.empty())
            c.displayNames.append(guide_->latin1_
                                      ? QString::fromLatin1(scratch_.data(), qsizetype(scratch_.size()))
                                      : QString::fromUtf8(scratch_.data(), qsizetype(scratch_.size())));
        p = close + 15;
    }
}

void XmltvReader::programme(std::string_view attributes, std::string_view body) {
    // Counted before any check, so the difference to `kept` shows how many were dropped.
    ++guide_->stats_.programmes;
    std::string_view startText, stopText, channelText;
    forEachAttribute(attributes, [&](std::string_view name, std::string_view value) {
        if (name == "start")
            startText = value;
        else if (name == "stop")
            stopText = value;
        else if (name == "channel")
            channelText = value;
    });
    int64_t start = 0, stop = kUnknownStop;
    // Without a channel or a readable start there is no place to put the programme.
    if (channelText.empty() || !parseTime(startText, start)) return;
    // An end that is given must be readable and later than the start. A missing one is filled in
    // by finish().
    if (!stopText.empty() && (!parseTime(stopText, stop) || stop <= start)) return;
    // Outside the window: not even the texts are looked at. A programme without an end may still reach
    // into the window from a day before it.
    if (start >= windowEnd_) return;
    if (stop == kUnknownStop ? start < windowStart_ - 86400 : stop <= windowStart_) return;
    // Past the limit later programmes are dropped in file order. The count includes those that
    // finish() may still remove.
    if (size_t(guide_->stats_.kept) >= options_.maxProgrammes) return;

    std::string_view title, desc;
    bool haveTitle = false, haveDesc = false, titleInLanguage = false, descInLanguage = false;
    const char* p = body.data();
    const char* const end = p + body.size();
    while (p < end) {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!lt) break;
        // The character after the name is tested as well, so a longer name starting with title
        // does not match; the bounds check comes before it is read.
        const bool isTitle = startsWith(lt, end, "<title") && lt + 6 < end && isNameEnd(lt[6]);
        const bool isDesc = !isTitle && startsWith(lt, end, "<desc") && lt + 5 < end && isNameEnd(lt[5]);
        if (!isTitle && !isDesc) {
            // One step on is enough, as the next round searches for the following '<'.
            p = lt + 1;
            continue;
        }
        const char* gt = tagEnd(lt, end);
        if (!gt) break;
        p = gt + 1;
        // A self-closed title or description is passed over and does not count as found, so a
        // later one can still be taken.
        if (gt[-1] == '/') continue;
        const std::string_view closeTag = isTitle ? "</title>" : "</desc>";
        const char* close = find(gt + 1, end, closeTag);
        if (!close) break;
        const std::string_view content(gt + 1, size_t(close - gt - 1));
        p = close + closeTag.size();

        bool inLanguage = false;
        if (!language_.empty()) {
            const char* nameEnd = lt + (isTitle ? 6 : 5);
            forEachAttribute(std::string_view(nameEnd, size_t(gt - nameEnd)),
                             [&](std::string_view name, std::string_view value) {
                                 if (name != "lang") return;
                                 // The part before '-' or '_' counts: pt-BR becomes pt, which
                                 // matches the language pt, and so does por through the long code.
                                 // The test for an empty value keeps lang="" from matching a
                                 // language that has no long code.
                                 std::string primary(value.substr(0, value.find_first_of("-_")));
                                 for (char& c : primary)
                                     if (c >= 'A' && c <= 'Z') c = char(c | 0x20);
                                 inLanguage = primary == language_ ||
                                              (!primary.empty() && primary == longLanguageCode(language_));
                             });
        }
        if (isTitle) {
            // The first title is kept until one in the wanted language comes. With titles in en,
            // pt and pt and the language pt, the second is taken.
            if (!haveTitle || (!titleInLanguage && inLanguage)) {
                title = content;
                haveTitle = true;
                titleInLanguage = inLanguage;
            }
        } else if (!haveDesc || (!descInLanguage && inLanguage)) {
            desc = content;
            haveDesc = true;
            descInLanguage = inLanguage;
        }
        // Nothing later can be a better pick.
        const bool settled = language_.empty() ? haveTitle && haveDesc : titleInLanguage && descInLanguage;
        if (settled) break;
    }
    std::string_view id = channelText;
    // Ids are compared in decoded form, since channel() decodes its id too. The views of title and
    // description point into `body`, so scratch_ is free to use here.
    if (id.find('&') != std::string_view::npos) {
        scratch_.clear();
        appendText(scratch_, id);
        id = scratch_;
    }
    if (const std::optional<uint32_t> index = channelIndex(id)) keep(*index, start, stop, title, desc);
}

void XmltvReader::keep(uint32_t channel, int64_t start, int64_t stop, std::string_view title,
                       std::string_view desc) {
    std::vector<std::string>& blocks = guide_->blocks_;
    // A new block starts unless a full title and description still fit, so both texts of a
    // programme lie in the same block. They are found by offset, which holds even if the string
    // moves in memory.
    if (blocks.empty() || blocks.back().size() + kMaxTitle + kMaxDescription + 16 > kBlockSize) {
        blocks.emplace_back();
        blocks.back().reserve(kBlockSize);
    }
    std::string& block = blocks.back();
    const size_t offset = block.size();
    appendText(block, title);
    // Cut after decoding, so the limit applies to the bytes kept and not to their escaped form.
    capUtf8(block, offset, kMaxTitle);
    const size_t titleEnd = block.size();
    // The texts kept stay within their budget: past it a programme keeps its title alone, and once even
    // that does not fit it is not kept.
    if (textBytes_ + (titleEnd - offset) > options_.maxTextBytes) {
        block.resize(offset);
        return;
    }
    appendText(block, desc);
    capUtf8(block, titleEnd, kMaxDescription);
    if (textBytes_ + (block.size() - offset) > options_.maxTextBytes) block.resize(titleEnd);
    textBytes_ += block.size() - offset;
    // The description follows the title without a separator; the two lengths tell them apart.
    guide_->channels_[channel].programmes.push_back(
        XmltvGuide::Programme{.start = start,
                              .stop = stop,
                              .block = uint32_t(blocks.size() - 1),
                              .offset = uint32_t(offset),
                              .titleLength = uint32_t(titleEnd - offset),
                              .descriptionLength = uint32_t(block.size() - titleEnd)});
    ++guide_->stats_.kept;
}

XmltvResult XmltvReader::finish() {
    XmltvResult result;
    // Input of a single byte was still held back; it is scanned as plain text.
    if (!kindKnown_ && !head_.empty()) {
        kindKnown_ = true;
        buffer_ = std::move(head_);
    }
    // This last scan can fail as well, so failed_ is looked at again below.
    if (!failed_) scan(true);
    // The compressed data stopped in the middle of a member.
    const bool gzipCut = inflater_ && !inflater_->ended && !failed_;
    // An item was begun but not finished when the input ended.
    const bool leftover = !failed_ && pos_ < buffer_.size();
    buffer_.clear();
    buffer_.shrink_to_fit();
    if (failed_)
        result.status = failure_;
    else if (!sawRoot_)
        result.status = XmltvStatus::notXmltv;
    else if (!sawEnd_ || leftover || gzipCut)
        result.status = XmltvStatus::truncated;

    // Programmes in time order; one without an end runs until the next one of its channel.
    int64_t kept = 0;
    for (XmltvGuide::GuideChannel& c : guide_->channels_) {
        std::vector<XmltvGuide::Programme>& list = c.programmes;
        // Stable, so programmes with the same start keep the order of the file.
        std::stable_sort(
            list.begin(), list.end(),
            [](const XmltvGuide::Programme& a, const XmltvGuide::Programme& b) { return a.start < b.start; });
        // From the back, carrying the next later start along: one pass however many programmes share
        // a start.
        int64_t laterStart = kUnknownStop;
        for (size_t i = list.size(); i-- > 0;) {
            // For starts 10, 20, 20 and 30 without ends, going backwards gives the two at 20 the
            // end 30 and the one at 10 the end 20. The last has no later start and its end stays
            // unknown.
            if (i + 1 < list.size() && list[i + 1].start != list[i].start) laterStart = list[i + 1].start;
            if (list[i].stop == kUnknownStop) list[i].stop = laterStart;
        }
        // Removes programmes whose end is still unknown, and those found to end before the window
        // now that their end is filled in.
        std::erase_if(list, [this](const XmltvGuide::Programme& x) {
            return x.stop == kUnknownStop || x.stop <= windowStart_ || x.start >= windowEnd_;
        });
        list.shrink_to_fit();
        kept += int64_t(list.size());
    }
    guide_->stats_.kept = kept;
    if (!guide_->blocks_.empty()) guide_->blocks_.back().shrink_to_fit();
    result.stats = guide_->stats_;
    // A guide cut short is handed over with what was read; a broken or foreign file gives none.
    // The index is built here because it depends on the lists being final.
    if (result.status == XmltvStatus::ok || result.status == XmltvStatus::truncated) {
        guide_->buildIndex();
        result.guide = std::shared_ptr<const XmltvGuide>(std::move(guide_));
    }
    // Keeps guide_ from being null after the move. The other fields are not reset, so a reader
    // serves for one guide.
    guide_ = std::make_unique<XmltvGuide>();
    return result;
}

XmltvResult XmltvReader::readFile(const QString& path, const XmltvOptions& options) {
    XmltvReader reader(options);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return XmltvResult{.status = XmltvStatus::notXmltv, .guide = {}, .stats = {}};
    // A plain file is read straight behind what is left of the buffer, without a copy in between.
    const QByteArray head = file.peek(2);
    // peek() leaves the two bytes in place, so reading still starts at the beginning.
    const bool gzip = head.size() == 2 && uchar(head[0]) == 0x1f && uchar(head[1]) == 0x8b;
    if (!gzip) {
        // The format is known already, and the loop fills buffer_ itself instead of going through
        // feed().
        reader.kindKnown_ = true;
        // A small file is not given a whole chunk of fresh memory.
        const size_t chunk = size_t(std::clamp<qint64>(file.size(), 64 * 1024, qint64(kChunk)));
        while (!reader.failed_) {
            const size_t kept = reader.buffer_.size();
            // Makes room behind the unscanned rest, reads into it, then cuts the buffer to what
            // came. A read error gives -1, adds nothing and ends the loop like the end of the
            // file.
            reader.buffer_.resize(kept + chunk);
            const qint64 n = file.read(reader.buffer_.data() + kept, qint64(chunk));
            reader.buffer_.resize(kept + size_t(std::max<qint64>(n, 0)));
            if (n <= 0) break;
            reader.scan(false);
        }
        return reader.finish();
    }
    // Compressed data goes through feed(), which detects gzip itself and sets up the inflater.
    std::string chunk(kChunk, '\0');
    while (true) {
        const qint64 n = file.read(chunk.data(), qint64(chunk.size()));
        if (n <= 0) break;
        if (!reader.feed(chunk.data(), size_t(n))) break;
    }
    return reader.finish();
}

XmltvResult XmltvReader::readBytes(std::string_view bytes, const XmltvOptions& options) {
    XmltvReader reader(options);
    // Fed in steps so that scanned text is dropped before the next step is copied in.
    for (size_t at = 0; at < bytes.size(); at += kChunk)
        if (!reader.feed(bytes.data() + at, std::min(kChunk, bytes.size() - at))) break;
    return reader.finish();
}

// ---------------------------------------------------------------------------------------------------------
// The kept guide

void XmltvGuide::buildIndex() {
    for (qsizetype i = 0; i < qsizetype(channels_.size()); ++i) {
        const GuideChannel& c = channels_[size_t(i)];
        // Channels without programmes are left out, so another channel of the same name that has
        // some can be found.
        if (c.programmes.empty()) continue;
        byId_.insert(c.id, i);
        const QString folded = c.id.toCaseFolded();
        // The first channel wins a clash. With ids News.br and NEWS.BR each is found by its exact
        // form, while news.br leads to the first.
        if (!byFoldedId_.contains(folded)) byFoldedId_.insert(folded, i);
        for (const QString& name : c.displayNames) {
            const QString key = normalizeChannelName(name);
            if (!key.isEmpty() && !byName_.contains(key)) byName_.insert(key, i);
        }
    }
}

qsizetype XmltvGuide::indexForId(const QString& id) const {
    // -1 means no channel. The exact id is tried before the one that ignores case.
    if (id.isEmpty()) return -1;
    if (auto it = byId_.constFind(id); it != byId_.constEnd()) return *it;
    if (auto it = byFoldedId_.constFind(id.toCaseFolded()); it != byFoldedId_.constEnd()) return *it;
    return -1;
}

qsizetype XmltvGuide::indexFor(const Channel& channel) const {
    // An id that the guide does not know is no dead end: the search goes on by name.
    if (channel.epgChannelId) {
        const qsizetype byId = indexForId(channel.epgChannelId->trimmed());
        if (byId >= 0) return byId;
    }
    const QString key = channel.matchKey();
    if (key.isEmpty()) return -1;
    return byName_.value(key, -1);
}

QString XmltvGuide::text(uint32_t block, uint32_t offset, uint32_t length) const {
    // The numbers must come from a stored programme; they are not checked. Bytes are kept in the
    // file's encoding and converted here.
    const char* p = blocks_[block].data() + offset;
    return latin1_ ? QString::fromLatin1(p, qsizetype(length)) : QString::fromUtf8(p, qsizetype(length));
}

EpgEntry XmltvGuide::entryAt(const GuideChannel& channel, size_t index) const {
    // The guide stores seconds and text positions; strings and local times are made anew for each
    // call.
    const Programme& p = channel.programmes[index];
    return EpgEntry{.title = text(p.block, p.offset, p.titleLength),
                    .description = text(p.block, p.offset + p.titleLength, p.descriptionLength),
                    .start = localTime(p.start),
                    .end = localTime(p.stop),
                    .hasArchive = false};
}

QList<EpgEntry> XmltvGuide::entriesFor(const Channel& channel) const {
    QList<EpgEntry> out;
    const qsizetype index = indexFor(channel);
    if (index < 0) return out;
    const GuideChannel& c = channels_[size_t(index)];
    out.reserve(qsizetype(c.programmes.size()));
    for (size_t i = 0; i < c.programmes.size(); ++i)
        out.append(entryAt(c, i));
    return out;
}

QList<EpgEntry> XmltvGuide::entriesFor(const Channel& channel, int64_t from, int64_t to) const {
    QList<EpgEntry> out;
    const qsizetype index = indexFor(channel);
    // An unknown channel or an empty span gives an empty list.
    if (index < 0 || from >= to) return out;
    const std::vector<Programme>& list = channels_[size_t(index)].programmes;
    // By start: the first starting at or after `from`, and before it those still on at `from`.
    auto first = std::lower_bound(list.begin(), list.end(), from,
                                  [](const Programme& p, int64_t t) { return p.start < t; });
    // For programmes 10-20, 20-30 and 30-40 and the span 25 to 35, the search lands on 30-40,
    // steps back to 20-30 because it ends after 25, and stops at 10-20. The result is the last
    // two.
    while (first != list.begin() && std::prev(first)->stop > from)
        --first;
    for (auto it = first; it != list.end() && it->start < to; ++it)
        if (it->stop > from) out.append(entryAt(channels_[size_t(index)], size_t(it - list.begin())));
    return out;
}

size_t XmltvGuide::memoryBytes() const {
    // An estimate: string characters count two bytes, each display name a flat 32 more, and the
    // look-up tables are not included.
    size_t total = sizeof(*this);
    for (const std::string& b : blocks_)
        total += b.capacity();
    for (const GuideChannel& c : channels_) {
        total += sizeof(GuideChannel) + c.programmes.capacity() * sizeof(Programme) + size_t(c.id.size()) * 2;
        for (const QString& n : c.displayNames)
            total += size_t(n.size()) * 2 + 32;
    }
    return total;
}

// ---------------------------------------------------------------------------------------------------------
// The disk copy

bool isGzipFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened, or is shorter than two bytes, counts as not gzip.
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(2);
    return head.size() == 2 && uchar(head[0]) == 0x1f && uchar(head[1]) == 0x8b;
}

bool gzipFileTo(const QString& source, const QString& target) {
    QFile in(source);
    // Writes to a temporary file that replaces the target at commit(), so a failure on the way
    // leaves an existing target as it was.
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    z_stream zs{};
    // Level 6 is zlib's usual balance of speed and size; 15 + 16 asks for the largest window and a
    // gzip wrapper.
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::string input(kChunk, '\0'), output(kChunk, '\0');
    bool ok = true;
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        const qint64 n = in.read(input.data(), qint64(input.size()));
        if (n < 0) {
            ok = false;
            break;
        }
        // The end of the input is told by a last round with no bytes and Z_FINISH, which writes
        // out what zlib still holds and the trailer. An empty source therefore gives a valid gzip
        // file too.
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(input.data());
        zs.avail_in = uInt(n);
        // A full output buffer may mean that more is waiting, so the same input is continued until
        // deflate() leaves room.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(output.data());
            zs.avail_out = uInt(output.size());
            if (deflate(&zs, flush) == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            const qint64 produced = qint64(output.size() - zs.avail_out);
            if (out.write(output.data(), produced) != produced) ok = false;
        } while (ok && zs.avail_out == 0);
    }
    // Reached on success and on failure alike, so the compressor's memory is released before the
    // result is judged.
    deflateEnd(&zs);
    return ok && out.commit();
}

} // namespace orbanix
