/*
 * Turns a catalog into one binary block tied to the bytes of its source, and back. `encode` passes
 * each record through `fields` with a `Writer`, and `decode` passes it through the same `fields`
 * with a `Reader`, so both sides share one field order. The table of shared texts is not stored:
 * writer and reader each rebuild it as they go, so both must visit the same texts in the same
 * order from the start of the body. `decode` checks header, source, length and checksum before it
 * parses anything.
 */
#include "models/catalog_snapshot.h"

#include "shared/iso_date.h"

#include <libdeflate.h>

#include <climits>
#include <cstring>
#include <string>
#include <unordered_map>

namespace orbanix::catalog_snapshot {

namespace {

// Layout: magic, version, the source's length and bytes, the body's length and CRC-32, then the body.
// Numbers are little-endian; in the body they are LEB128 varints (signed ones zigzagged) and doubles their
// eight bytes. A text is one varint: 0 absent, 1 null, 2 empty, 3 + 2i the i-th shared text, 4 + 2n an
// inline UTF-8 text of n bytes. Inline texts of up to kShareLength bytes become shared texts, in order,
// until there are kMaxShared of them, so repeated category ids, extensions and genres are stored and made
// once.
constexpr char kMagic[8] = {'O', 'R', 'B', 'X', 'C', 'A', 'T', 'S'};
// `decode` refuses any other version. The field order, the text tags and the two sharing limits
// below are not recorded in the data, so a change to one of them needs a new number here.
constexpr uint32_t kVersion = 1;
constexpr qsizetype kShareLength = 48;
constexpr std::size_t kMaxShared = std::size_t(1) << 20;

void putFixed(QByteArray& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char(uint8_t(v >> (8 * i))));
}

// Does not check bounds; the caller must know that `bytes` bytes are there.
uint64_t getFixed(const uchar* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

class Writer {
public:
    explicit Writer(QByteArray& out)
        : out_(out) {}

    // Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC
    // 02. Zero still takes one byte, and 64 bits need at most ten.
    void number(uint64_t v) {
        char bytes[10];
        int n = 0;
        do {
            const uint8_t low = uint8_t(v & 0x7f);
            v >>= 7;
            bytes[n++] = char(v ? low | 0x80 : low);
        } while (v);
        out_.append(bytes, n);
    }
    void operator()(const QString& s) {
        // Must come before the empty test, because a null QString is also empty.
        if (s.isNull()) return number(1);
        if (s.isEmpty()) return number(2);
        const QByteArray utf8 = s.toUtf8();
        if (utf8.size() <= kShareLength) {
            std::string key(utf8.constData(), std::size_t(utf8.size()));
            // The first "mp4" is written inline (tag 4 + 2 * 3 = 10, then three bytes) and becomes
            // shared text 0; the next one is the single tag 3.
            if (const auto it = shared_.find(key); it != shared_.end())
                return number(3 + 2 * uint64_t(it->second));
            if (shared_.size() < kMaxShared) shared_.emplace(std::move(key), uint32_t(shared_.size()));
        }
        number(4 + 2 * uint64_t(utf8.size()));
        out_.append(utf8);
    }
    void operator()(const OptionalText& t) {
        if (!t) return number(0);
        (*this)(*t);
    }
    // Zigzag keeps small negative numbers short: 0, -1, 1, -2 become 0, 1, 2, 3.
    void operator()(int64_t v) { number((uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
    void operator()(int v) { (*this)(int64_t(v)); }
    void operator()(bool v) { number(v ? 1 : 0); }
    void operator()(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        putFixed(out_, bits, 8);
    }
    void operator()(const HttpHeaders& headers) {
        number(uint64_t(headers.size()));
        for (const HttpHeader& h : headers) {
            (*this)(h.name);
            (*this)(h.value);
        }
    }

private:
    QByteArray& out_;
    std::unordered_map<std::string, uint32_t> shared_;
};

class Reader {
public:
    Reader(const uchar* begin, const uchar* end)
        : p_(begin)
        , end_(end) {}

    bool ok() const { return ok_; }
    bool atEnd() const { return p_ == end_; }
    const uchar* position() const { return p_; }
    // Failure is permanent. Moving to the end leaves later reads nothing to consume, so callers
    // may read on and check `ok()` once afterwards.
    void fail() {
        ok_ = false;
        p_ = end_;
    }

    uint64_t number() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) break;
            const uchar byte = *p_++;
            v |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return v;
        }
        // Reached when the input ends inside a number or a tenth byte still announces another.
        fail();
        return 0;
    }
    // A count of things that each take at least one byte, so a damaged count cannot reserve past the file.
    qsizetype count() {
        const uint64_t n = number();
        if (n > uint64_t(end_ - p_)) {
            fail();
            return 0;
        }
        return qsizetype(n);
    }
    void operator()(QString& s) {
        const uint64_t tag = number();
        if (tag == 0) return fail(); // a text every record has
        s = text(tag);
    }
    void operator()(OptionalText& t) {
        const uint64_t tag = number();
        if (tag == 0)
            t = std::nullopt;
        else
            t = text(tag);
    }
    // Undoes the zigzag: 3 gives 1 ^ -1 = -2.
    void operator()(int64_t& v) {
        const uint64_t z = number();
        v = int64_t(z >> 1) ^ -int64_t(z & 1);
    }
    void operator()(int& v) {
        int64_t wide = 0;
        (*this)(wide);
        // Checked before narrowing, so an out-of-range number fails instead of wrapping.
        if (wide < INT_MIN || wide > INT_MAX) return fail();
        v = int(wide);
    }
    void operator()(bool& v) {
        const uint64_t n = number();
        if (n > 1) return fail();
        v = n == 1;
    }
    void operator()(double& v) {
        if (end_ - p_ < 8) return fail();
        const uint64_t bits = getFixed(p_, 8);
        p_ += 8;
        std::memcpy(&v, &bits, sizeof v);
    }
    void operator()(HttpHeaders& headers) {
        const qsizetype n = count();
        headers.clear();
        headers.reserve(n);
        for (qsizetype i = 0; i < n && ok_; ++i) {
            HttpHeader h;
            (*this)(h.name);
            (*this)(h.value);
            headers.append(std::move(h));
        }
    }

private:
    // Callers handle tag 0 themselves, since only they know whether a text may be absent.
    QString text(uint64_t tag) {
        if (tag == 1) return QString();
        // Gives an empty string that is not null, so the difference the writer recorded survives.
        if (tag == 2) return QString::fromUtf8("", 0);
        if (tag & 1) {
            const uint64_t index = (tag - 3) / 2;
            // An index can only name a text already read: tag 7 means index 2 and needs at least
            // three entries.
            if (index >= uint64_t(shared_.size())) {
                fail();
                return QString();
            }
            return shared_[qsizetype(index)];
        }
        const uint64_t length = (tag - 4) / 2;
        if (length > uint64_t(end_ - p_)) {
            fail();
            return QString();
        }
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(p_), qsizetype(length));
        p_ += length;
        // Must match the writer's condition exactly, counted in UTF-8 bytes and not in `s.size()`;
        // otherwise all later indexes would point at the wrong texts.
        if (qsizetype(length) <= kShareLength && std::size_t(shared_.size()) < kMaxShared) shared_.append(s);
        return s;
    }

    const uchar* p_;
    const uchar* end_;
    bool ok_ = true;
    QList<QString> shared_;
};

// The fields of each record in stored order, for the writer and the reader alike. Category counts are not
// stored, as in the JSON form.
template <typename V, typename C> void fields(V& v, C& c, std::type_identity<ContentCategory>) {
    v(c.categoryId);
    v(c.categoryName);
    v(c.parentId);
}

// The `std::type_identity` argument picks the overload, because the record itself is const when
// writing and mutable when reading. The type of each field picks how it is stored.
template <typename V, typename C> void fields(V& v, C& c, std::type_identity<Channel>) {
    v(c.streamId);
    v(c.name);
    v(c.num);
    v(c.streamIcon);
    v(c.categoryId);
    v(c.epgChannelId);
    v(c.tvArchive);
    v(c.tvArchiveDuration);
    v(c.directSource);
    v(c.added);
    v(c.isAdult);
    v(c.group);
    v(c.httpHeaders);
}

template <typename V, typename M> void fields(V& v, M& m, std::type_identity<Movie>) {
    v(m.streamId);
    v(m.name);
    v(m.streamIcon);
    v(m.categoryId);
    v(m.containerExtension);
    v(m.rating);
    v(m.added);
    v(m.isAdult);
    v(m.plot);
    v(m.cast);
    v(m.director);
    v(m.genre);
    v(m.releaseDate);
    v(m.duration);
    v(m.youtubeTrailer);
    v(m.backdrop);
}

template <typename V, typename S> void fields(V& v, S& s, std::type_identity<Series>) {
    v(s.seriesId);
    v(s.name);
    v(s.cover);
    v(s.categoryId);
    v(s.rating);
    v(s.lastModified);
    v(s.plot);
    v(s.cast);
    v(s.director);
    v(s.genre);
    v(s.releaseDate);
    v(s.episodeRunTime);
    v(s.youtubeTrailer);
    v(s.backdrop);
}

template <typename T> void writeList(Writer& w, const QList<T>& list) {
    w.number(uint64_t(list.size()));
    for (const T& record : list)
        fields(w, record, std::type_identity<T>());
}

// Fills each new record in place. After a failure the last one may be incomplete, so the caller
// must check `ok()` before using the list.
template <typename T> void readList(Reader& r, QList<T>& list) {
    const qsizetype n = r.count();
    list.reserve(n);
    for (qsizetype i = 0; i < n && r.ok(); ++i)
        fields(r, list.emplaceBack(), std::type_identity<T>());
}

constexpr qsizetype kHeadBeforeSource = sizeof kMagic + 4 + 4;

} // namespace

QByteArray encode(const Catalog& catalog, QByteArrayView source) {
    QByteArray body;
    Writer w(body);
    // The date is the first text of the body and takes part in sharing, so the reader has to read
    // it before the lists.
    w(toIsoLocal(catalog.syncedAt));
    writeList(w, catalog.liveCategories);
    writeList(w, catalog.movieCategories);
    writeList(w, catalog.seriesCategories);
    writeList(w, catalog.channels);
    writeList(w, catalog.movies);
    writeList(w, catalog.series);

    QByteArray out;
    // The 12 bytes are the body's length (8) and its CRC-32 (4).
    out.reserve(kHeadBeforeSource + source.size() + 12 + body.size());
    out.append(kMagic, sizeof kMagic);
    putFixed(out, kVersion, 4);
    putFixed(out, uint64_t(source.size()), 4);
    out.append(source);
    putFixed(out, uint64_t(body.size()), 8);
    putFixed(out, libdeflate_crc32(0, body.constData(), std::size_t(body.size())), 4);
    out.append(body);
    return out;
}

// Returns nothing unless the data was encoded for exactly these `source` bytes. With
// `Part::channels` it stops after the channels, leaving movies and series empty but all three
// category lists filled.
std::optional<Catalog> decode(QByteArrayView bytes, QByteArrayView source, Part part) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype headLength = kHeadBeforeSource + source.size() + 12;
    // The size test comes first because the fixed reads below rely on it. A source of 100 bytes
    // needs 16 + 100 + 12 = 128 bytes before the body.
    if (bytes.size() < headLength || std::memcmp(p, kMagic, sizeof kMagic) != 0) return std::nullopt;
    if (getFixed(p + 8, 4) != kVersion || getFixed(p + 12, 4) != uint64_t(source.size())) return std::nullopt;
    if (std::memcmp(p + kHeadBeforeSource, source.data(), std::size_t(source.size())) != 0)
        return std::nullopt;
    const uchar* afterSource = p + kHeadBeforeSource + source.size();
    const uint64_t bodyLength = getFixed(afterSource, 8);
    // An exact match rejects cut-off and trailing data, and keeps the checksum inside the buffer.
    if (bodyLength != uint64_t(bytes.size() - headLength)) return std::nullopt;
    const uchar* body = p + headLength;
    if (libdeflate_crc32(0, body, std::size_t(bodyLength)) != uint32_t(getFixed(afterSource + 8, 4)))
        return std::nullopt;

    Catalog c;
    Reader r(body, body + bodyLength);
    QString syncedAt;
    r(syncedAt);
    // A date that cannot be parsed does not reject the catalog; `syncedAt` keeps its default.
    if (auto at = parseIsoDate(syncedAt)) c.syncedAt = *at;
    readList(r, c.liveCategories);
    readList(r, c.movieCategories);
    readList(r, c.seriesCategories);
    readList(r, c.channels);
    // No `atEnd()` test here, as the movies and series are still unread.
    if (part == Part::channels) return r.ok() ? std::optional(std::move(c)) : std::nullopt;
    readList(r, c.movies);
    readList(r, c.series);
    // Both tests are needed: a failed reader also stands at the end.
    if (!r.ok() || !r.atEnd()) return std::nullopt;
    return c;
}

} // namespace orbanix::catalog_snapshot
