#include "shared/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orbanix::json {

Type Ref::type() const {
    if (!present_) return Type::missing;
    switch (e_.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
        return Type::null;
    case simdjson::dom::element_type::BOOL:
        return Type::boolean;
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
    if (!isObject()) return {};
    const simdjson::dom::object object = e_.get_object().value_unsafe();
    return Ref(object[key]);
}

std::string_view Ref::stringView() const {
    if (!isString()) return {};
    return e_.get_string().value_unsafe();
}

std::string Ref::toJson() const {
    if (!present_) return "null";
    return simdjson::minify(e_);
}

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
    d.parser_ = std::make_unique<simdjson::dom::parser>();
    auto result = d.parser_->parse(data, size, copy);
    if (result.error()) return std::nullopt;
    d.root_ = result.value_unsafe();
    return d;
}

std::optional<Document> Document::parse(std::string_view bytes) {
    return parseBuffer(bytes.data(), bytes.size(), true);
}

std::optional<Document> Document::parse(const QByteArray& bytes) {
    // A shallow copy only to reach the spare room after the bytes; nothing is written.
    QByteArray shared = bytes;
    const bool roomy = shared.data_ptr().freeSpaceAtEnd() >= kParsePadding;
    return parseBuffer(bytes.constData(), size_t(bytes.size()), !roomy);
}

void appendReal(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
        return;
    }
    if (v == 0) {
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
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);
    const int k = int(digits.size());
    const int n = exponent + 1;
    if (negative) out += '-';
    if (k <= n && n <= 21) {
        out += digits;
        out.append(size_t(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, size_t(n));
        out += '.';
        out.append(digits, size_t(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(size_t(-n), '0');
        out += digits;
    } else {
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
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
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

Writer& Writer::rawValue(std::string_view json) {
    beforeValue();
    out_ += json;
    return *this;
}

} // namespace orbanix::json
