/*
 * Reads JSON through simdjson and writes it as text. A whole text becomes a document that owns its
 * parser, with light references into it. Large texts go through the stream reader instead: it
 * first outlines where the elements and members lie, then parses them in batches and hands each to
 * a callback. Texts the outline cannot take apart are parsed whole. The writer is separate and
 * appends to one string, keeping a flag for each open container to place the commas.
 */
#include "shared/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

namespace orbanix::json {

Type Ref::type() const {
    if (!present_) return Type::missing;
    switch (e_.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        return Type::null;
    case simdjson::dom::element_type::BOOL:
        return Type::boolean;
    // Both integer kinds count as one type here, so a caller that wants the number must still mind
    // values above the signed range.
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
        return Type::integer;
    case simdjson::dom::element_type::DOUBLE:
        return Type::real;
    case simdjson::dom::element_type::STRING:
        return Type::string;
    case simdjson::dom::element_type::ARRAY:
        return Type::array;
    case simdjson::dom::element_type::OBJECT:
        return Type::object;
    }
    return Type::null;
}

Ref Ref::operator[](std::string_view key) const {
    // The type is checked first because value_unsafe takes the result without looking at its
    // error.
    if (!isObject()) return {};
    const simdjson::dom::object object = e_.get_object().value_unsafe();
    return Ref(object[key]);
}

std::string_view Ref::stringView() const {
    if (!isString()) return {};
    // The view points into the parser's memory: it ends with the document, or with the next parse
    // when the reference came from the stream reader.
    return e_.get_string().value_unsafe();
}

std::string Ref::toJson() const {
    if (!present_) return "null";
    return simdjson::minify(e_);
}

// simdjson keeps these counts in 24 bits, so a container with more than 16,777,215 entries reports
// that number. Fit for reserving space, not for an exact count of something huge.
std::size_t Ref::size() const {
    if (isArray()) {
        const simdjson::dom::array array = e_.get_array().value_unsafe();
        return array.size();
    }
    if (isObject()) {
        const simdjson::dom::object object = e_.get_object().value_unsafe();
        return object.size();
    }
    return 0;
}

std::optional<Document> Document::parseBuffer(const char* data, size_t size, bool copy) {
    Document d;
    // The parser lives on the heap because the root points into it; moving the Document then
    // leaves that address unchanged.
    d.parser_ = std::make_unique<simdjson::dom::parser>();
    // simdjson reads a little past the end of its input. With copy set it first makes a padded
    // copy; without it the caller must guarantee readable bytes there.
    auto result = d.parser_->parse(data, size, copy);
    if (result.error()) return std::nullopt;
    d.root_ = result.value_unsafe();
    return d;
}

std::optional<Document> Document::parse(std::string_view bytes) {
    // A view says nothing about the bytes behind it, so this form always copies.
    return parseBuffer(bytes.data(), bytes.size(), true);
}

std::optional<Document> Document::parse(const QByteArray& bytes) {
    // A shallow copy only to reach the spare room after the bytes; nothing is written.
    QByteArray shared = bytes;
    // With enough spare capacity the parser's reads past the end stay inside the array's own
    // allocation, and the copy can be left out.
    const bool roomy = shared.data_ptr().freeSpaceAtEnd() >= kParsePadding;
    return parseBuffer(bytes.constData(), size_t(bytes.size()), !roomy);
}

namespace {

// JSON's own white space; anything else between tokens makes a text invalid.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

std::size_t skipSpace(std::string_view t, std::size_t i) {
    while (i < t.size() && isSpace(t[i]))
        ++i;
    return i;
}

// No position in a text can have this value, so it marks an outline that failed.
constexpr std::size_t kBroken = std::string_view::npos;

// The position after the string whose opening quote is at `i`. A quote ends the string unless an odd run of
// backslashes comes right before it.
std::size_t skipString(std::string_view t, std::size_t i) {
    std::size_t j = i + 1;
    while (j < t.size()) {
        const void* found = std::memchr(t.data() + j, '"', t.size() - j);
        if (!found) return kBroken;
        const std::size_t quote = std::size_t(static_cast<const char*>(found) - t.data());
        std::size_t slashes = 0;
        // Counting stops at the first character of the string. In "a\"b" the quote after the
        // backslash has a run of one and is passed over; the last quote has a run of zero and ends
        // the string.
        while (quote - slashes > i + 1 && t[quote - slashes - 1] == '\\')
            ++slashes;
        if (slashes % 2 == 0) return quote + 1;
        j = quote + 1;
    }
    return kBroken;
}

// The position after the value starting at `i`: its brackets balanced outside strings, or a bare scalar.
// What lies inside is checked by the parser.
std::size_t skipValue(std::string_view t, std::size_t i) {
    if (i >= t.size()) return kBroken;
    const char first = t[i];
    if (first == '"') return skipString(t, i);
    if (first == '{' || first == '[') {
        int depth = 0;
        std::size_t j = i;
        while (j < t.size()) {
            const char c = t[j];
            // Strings are jumped over whole, so brackets inside them do not change the depth.
            if (c == '"') {
                j = skipString(t, j);
                if (j == kBroken) return kBroken;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // Both kinds of bracket share one counter, so "[1}" passes as balanced here and is
                // refused when its batch is parsed.
                if (--depth == 0) return j + 1;
            }
            ++j;
        }
        return kBroken;
    }
    std::size_t j = i;
    while (j < t.size() && t[j] != ',' && t[j] != ']' && t[j] != '}' && !isSpace(t[j]))
        ++j;
    // An empty scalar means a value is absent, as after the last comma in "[1,]" or between the
    // commas in "[1,,2]".
    return j == i ? kBroken : j;
}

// About this much text is parsed at once: its parsed form stays in the processor's caches.
constexpr std::size_t kBatchBytes = 256 * 1024;

} // namespace

// Appends the span of each element to elements_ without clearing it, so that several arrays of one
// object can lie there in a row. Gives the position after the closing bracket. Nothing comes back
// for a broken outline and for a call-off alike; callers tell them apart by stopped_.
std::optional<std::size_t> StreamReader::splitArray(std::string_view text, std::size_t open) {
    std::size_t j = skipSpace(text, open + 1);
    if (j < text.size() && text[j] == ']') return j + 1;
    while (true) {
        // Looked at now and then: outlining a long list takes a while.
        if (elements_.size() % 4096 == 0 && calledOff()) return std::nullopt;
        const std::size_t end = skipValue(text, j);
        if (end == kBroken) return std::nullopt;
        elements_.push_back({j, end});
        j = skipSpace(text, end);
        if (j >= text.size()) return std::nullopt;
        if (text[j] == ']') return j + 1;
        if (text[j] != ',') return std::nullopt;
        j = skipSpace(text, j + 1);
    }
}

bool StreamReader::parseBatch(std::string_view text, std::size_t first, std::size_t last,
                              const Element& element) {
    // Two brackets, and one comma counted per element, which is one more than needed: elements of
    // 3 and 5 bytes reserve 12 and use 11.
    std::size_t size = 2;
    for (std::size_t k = first; k < last; ++k)
        size += elements_[k].end - elements_[k].begin + 1;
    // The buffer only grows and is used again for the next batch. The padding is needed because
    // the parse below is told not to copy.
    if (batch_.size() < size + simdjson::SIMDJSON_PADDING) batch_.resize(size + simdjson::SIMDJSON_PADDING);
    char* out = batch_.data();
    *out++ = '[';
    for (std::size_t k = first; k < last; ++k) {
        if (k > first) *out++ = ',';
        const std::size_t n = elements_[k].end - elements_[k].begin;
        std::memcpy(out, text.data() + elements_[k].begin, n);
        out += n;
    }
    *out++ = ']';
    simdjson::dom::element root;
    // Wrapping the elements in brackets of their own makes one valid array of them, so a single
    // parse checks the whole batch before any of it is handed over.
    if (parser_.parse(batch_.data(), std::size_t(out - batch_.data()), false).get(root)) return false;
    const simdjson::dom::array array = root.get_array().value_unsafe();
    // The references hold only during the callback, since the next batch reuses the same parser;
    // whatever must last has to be copied there.
    for (simdjson::dom::element e : array)
        element(Ref(e));
    return true;
}

bool StreamReader::parseElements(std::string_view text, const Element& element) {
    std::size_t first = 0;
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < elements_.size(); ++k) {
        bytes += elements_[k].end - elements_[k].begin;
        // Elements gather until the limit is reached or the list ends. With elements of 100,000
        // bytes a batch holds three, as 200,000 is still below 262,144; a single larger element
        // closes its batch at once.
        if (bytes < kBatchBytes && k + 1 < elements_.size()) continue;
        // False has two meanings here, called off or not JSON, and stopped_ says which. Elements
        // of earlier batches have been handed over by then.
        if (calledOff() || !parseBatch(text, first, k + 1, element)) return false;
        first = k + 1;
        bytes = 0;
    }
    return true;
}

bool StreamReader::parseValue(std::string_view value, const Element& element) {
    // A member's value is parsed alone, copied for the same padding; a bare scalar is a valid text
    // to simdjson.
    if (batch_.size() < value.size() + simdjson::SIMDJSON_PADDING)
        batch_.resize(value.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(batch_.data(), value.data(), value.size());
    simdjson::dom::element root;
    if (parser_.parse(batch_.data(), value.size(), false).get(root)) return false;
    element(Ref(root));
    return true;
}

StreamReader::Result StreamReader::readWhole(std::string_view text, const Whole& whole) {
    const std::optional<Document> doc = Document::parse(text);
    if (!doc) return Result::notJson;
    // The document ends with this function, so the callback must not keep the reference.
    whole(doc->root());
    return Result::read;
}

StreamReader::Result StreamReader::readArray(std::string_view text, const Count& count,
                                             const Element& element, const Whole& whole) {
    const std::size_t open = skipSpace(text, 0);
    elements_.clear();
    stopped_ = false;
    if (open >= text.size() || text[open] != '[') return readWhole(text, whole);
    const std::optional<std::size_t> end = splitArray(text, open);
    // This comes before the fallback: a call-off also leaves the end empty, and would otherwise
    // start a parse of the whole text.
    if (stopped_) return Result::stopped;
    // A broken outline means the text is not JSON; the whole parse says so the way it always has.
    if (!end || skipSpace(text, *end) != text.size()) return readWhole(text, whole);
    // The count is announced before the first element. From here on a failure is reported as such
    // and no longer falls back, since elements may already have been taken.
    count(elements_.size());
    if (parseElements(text, element)) return Result::read;
    return stopped_ ? Result::stopped : Result::notJson;
}

// Works in two passes: outline all members, then parse their values. The fallback to a whole parse
// is possible only in the first pass. In the second a broken value gives notJson, although earlier
// members have already reached the handlers.
StreamReader::Result StreamReader::readObject(std::string_view text, const ObjectHandlers& handlers) {
    struct Member {
        std::string_view key;
        std::string_view value;
        bool array = false;
        std::size_t first = 0; // its elements in elements_, for an array
        std::size_t last = 0;
    };
    const std::size_t open = skipSpace(text, 0);
    elements_.clear();
    stopped_ = false;
    if (open >= text.size() || text[open] != '{') return readWhole(text, handlers.whole);
    // The outline first, so that a text this reader cannot take apart goes whole before anything is handed
    // over.
    std::vector<Member> members;
    std::size_t j = skipSpace(text, open + 1);
    bool closed = j < text.size() && text[j] == '}';
    if (closed) ++j;
    while (!closed) {
        if (j >= text.size() || text[j] != '"') return readWhole(text, handlers.whole);
        const std::size_t keyEnd = skipString(text, j);
        if (keyEnd == kBroken) return readWhole(text, handlers.whole);
        // keyEnd lies after the closing quote, so both quotes come off: for "ab" at 10 it is 14,
        // and the key is the 2 characters from 11.
        const std::string_view key = text.substr(j + 1, keyEnd - j - 2);
        // Escapes in a key need decoding, control characters and broken UTF-8 make the text invalid: the
        // whole parse handles all three.
        if (std::any_of(key.begin(), key.end(), [](char c) { return c == '\\' || (c >= 0 && c < 0x20); }) ||
            !simdjson::validate_utf8(key.data(), key.size()))
            return readWhole(text, handlers.whole);
        j = skipSpace(text, keyEnd);
        if (j >= text.size() || text[j] != ':') return readWhole(text, handlers.whole);
        j = skipSpace(text, j + 1);
        Member m{.key = key, .value = {}, .array = j < text.size() && text[j] == '[', .first = 0, .last = 0};
        std::size_t valueEnd = kBroken;
        if (m.array) {
            // The array's elements are the stretch of elements_ that splitArray adds between these
            // two readings of its size.
            m.first = elements_.size();
            if (const std::optional<std::size_t> end = splitArray(text, j)) valueEnd = *end;
            if (stopped_) return Result::stopped;
            m.last = elements_.size();
        } else {
            valueEnd = skipValue(text, j);
        }
        if (valueEnd == kBroken) return readWhole(text, handlers.whole);
        m.value = text.substr(j, valueEnd - j);
        members.push_back(m);
        j = skipSpace(text, valueEnd);
        if (j >= text.size()) return readWhole(text, handlers.whole);
        if (text[j] == '}') {
            closed = true;
            ++j;
        } else if (text[j] == ',') {
            // The loop then demands an opening quote, so a comma right before the closing brace
            // sends the text to the whole parse.
            j = skipSpace(text, j + 1);
        } else {
            return readWhole(text, handlers.whole);
        }
    }
    if (skipSpace(text, j) != text.size()) return readWhole(text, handlers.whole);

    std::vector<Span> all;
    all.swap(elements_);
    // parseElements works on elements_: each array member gets its share.
    const auto shareOf = [&all](const Member& m) {
        return std::vector<Span>(all.begin() + std::ptrdiff_t(m.first), all.begin() + std::ptrdiff_t(m.last));
    };

    // One long array may be read on a second thread. It must be the only member with that name and
    // have at least kBesideAbove elements; otherwise it is read in its turn. The pointer stays
    // good because members no longer grows.
    const Member* beside = nullptr;
    if (!handlers.besideKey.empty() && handlers.elementBeside) {
        int named = 0;
        for (const Member& m : members)
            if (m.key == handlers.besideKey) {
                ++named;
                beside = &m;
            }
        if (named != 1 || !beside->array || beside->last - beside->first < kBesideAbove) beside = nullptr;
    }
    // The second reader has a parser, buffer and element list of its own. The thread is declared
    // after all it uses, so if a handler throws below, it is joined before they are destroyed.
    StreamReader besideReader;
    Result besideResult = Result::read;
    std::exception_ptr besideFailed;
    std::jthread besideThread;
    if (beside) {
        // Called on this thread before the other starts, so the array is announced ahead of
        // members that precede it in the text. From then on elementBeside runs at the same time as
        // the other handlers.
        handlers.arrayStart(beside->key, beside->last - beside->first);
        besideReader.callOff_ = callOff_;
        besideReader.elements_ = shareOf(*beside);
        besideThread = std::jthread([&] {
            try {
                if (!besideReader.parseElements(text, [&](Ref e) { handlers.elementBeside(beside->key, e); }))
                    besideResult = besideReader.stopped_ ? Result::stopped : Result::notJson;
            } catch (...) {
                // An exception leaving a thread ends the program, so it is kept and thrown again
                // to the caller after the join.
                besideFailed = std::current_exception();
            }
        });
    }

    Result result = Result::read;
    for (const Member& m : members) {
        if (&m == beside) continue;
        if (!m.array) {
            // The values were only outlined so far; this is where a wrong literal or number shows
            // up.
            if (!parseValue(m.value, [&](Ref v) { handlers.member(m.key, v); })) {
                result = Result::notJson;
                break;
            }
            continue;
        }
        handlers.arrayStart(m.key, m.last - m.first);
        elements_ = shareOf(m);
        if (!parseElements(text, [&](Ref e) { handlers.element(m.key, e); })) {
            result = stopped_ ? Result::stopped : Result::notJson;
            break;
        }
    }
    // The join must come before besideFailed and besideResult are read, as the other thread writes
    // them. It also happens when the loop above broke off early.
    if (besideThread.joinable()) besideThread.join();
    if (besideFailed) std::rethrow_exception(besideFailed);
    // A failure on this thread takes precedence over the outcome of the other.
    if (result == Result::read) result = besideResult;
    if (result == Result::stopped) stopped_ = true;
    return result;
}

void appendReal(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
        return;
    }
    if (v == 0) {
        // Comparing with zero cannot tell -0.0 from 0.0, so the sign bit is asked.
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits, then laid out the way JavaScript prints numbers, with ".0" on whole values.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, size_t(res.ptr - buf));
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    auto ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so the plus is stepped over.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);
    const int k = int(digits.size());
    // n is where the decimal point falls, counted from the first digit. 1234.5 is 1.2345e+03, so
    // digits is "12345", k is 5 and n is 4.
    const int n = exponent + 1;
    if (negative) out += '-';
    if (k <= n && n <= 21) {
        // Whole numbers are filled up with zeros: 1500 has digits "15" and n = 4, giving "1500.0".
        out += digits;
        out.append(size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        // The point falls among the digits: "12345" with n = 4 gives "1234.5".
        out.append(digits, 0, size_t(n));
        out += '.';
        out.append(digits, size_t(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions get -n zeros after the point: 0.00012 has digits "12" and n = -3, giving
        // "0.00012".
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        // Outside those ranges an exponent is written, with its sign and no ".0": 1e21 gives
        // "1e+21" and 0.00000015 gives "1.5e-7".
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += (n - 1 >= 0) ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
}

QString formatReal(double v) {
    std::string s;
    appendReal(s, v);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

void Writer::beforeValue() {
    // A value right after its key needs no comma; key() has already placed the one between
    // members.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        // In [1,2] the flag is true for 1, which clears it, so 2 gets a comma. At the top level no
        // container is open and nothing is added.
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

Writer& Writer::beginObject() {
    beforeValue();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

Writer& Writer::endObject() {
    out_ += '}';
    // Takes off the flag pushed by the matching begin call. Nesting is not checked, so each end
    // needs its begin.
    first_.pop_back();
    return *this;
}

Writer& Writer::beginArray() {
    beforeValue();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

Writer& Writer::endArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

Writer& Writer::key(std::string_view k) {
    beforeValue();
    appendEscaped(k);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

void Writer::appendEscaped(std::string_view s) {
    out_ += '"';
    size_t runStart = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Ordinary bytes are passed over and copied later as one run. The unsigned type keeps
        // UTF-8 bytes from 0x80 up from looking like control characters.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(s, runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        case '\b':
            out_ += "\\b";
            break;
        case '\f':
            out_ += "\\f";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '\t':
            out_ += "\\t";
            break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out_ += buf;
        }
        }
    }
    // What follows the last escape, or the whole string when there was none.
    out_.append(s, runStart, s.size() - runStart);
    out_ += '"';
}

Writer& Writer::value(std::string_view utf8) {
    beforeValue();
    appendEscaped(utf8);
    return *this;
}

Writer& Writer::value(QStringView s) {
    const QByteArray utf8 = s.toUtf8();
    return value(std::string_view(utf8.constData(), size_t(utf8.size())));
}

Writer& Writer::value(bool b) {
    beforeValue();
    out_ += b ? "true" : "false";
    return *this;
}

Writer& Writer::integer(int64_t v) {
    beforeValue();
    // The longest value, the smallest 64-bit integer, takes 20 characters, so to_chars cannot run
    // out of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
    return *this;
}

Writer& Writer::value(double v) {
    beforeValue();
    // JSON has no form for NaN or infinities.
    if (!std::isfinite(v))
        out_ += "null";
    else
        appendReal(out_, v);
    return *this;
}

Writer& Writer::null() {
    beforeValue();
    out_ += "null";
    return *this;
}

// Only the comma is taken care of; the text goes in unchecked, so it must be exactly one complete
// JSON value.
Writer& Writer::rawValue(std::string_view json) {
    beforeValue();
    out_ += json;
    return *this;
}

} // namespace orbanix::json
