#pragma once

// JSON in and out. Reading goes through simdjson's DOM; a `json::Ref` is a cheap view of one value
// (or of a missing one), so readers can write `asInt(obj["stream_id"])` without checking each step.
// Writing goes through `json::Writer`, a small streaming writer: compact UTF-8, keys in the order given,
// reals always with a fraction ("32.0").

#include "shared/optional_text.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <simdjson.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orbanix::json {

enum class Type { missing, null, boolean, integer, real, string, array, object };

class Ref {
public:
    Ref() = default;
    Ref(simdjson::dom::element e)
        : e_(e)
        , present_(true) {}
    Ref(simdjson::simdjson_result<simdjson::dom::element> r) {
        if (!r.error()) {
            e_ = r.value_unsafe();
            present_ = true;
        }
    }

    Type type() const;
    bool isMissing() const { return !present_; }
    bool isNull() const { return !present_ || e_.is_null(); }
    bool isObject() const { return present_ && e_.is_object(); }
    bool isArray() const { return present_ && e_.is_array(); }
    bool isString() const { return present_ && e_.is_string(); }

    // Member of an object; missing for anything else.
    Ref operator[](std::string_view key) const;
    // The raw UTF-8 text of a string value, empty for anything else.
    std::string_view stringView() const;
    // The value's text in JSON, used where a record keeps a value it does not interpret.
    std::string toJson() const;

    // Visitors over arrays and objects; no-ops for other types.
    template <typename F> void forEachElement(F&& f) const {
        if (!isArray()) return;
        const simdjson::dom::array array = e_.get_array().value_unsafe();
        for (simdjson::dom::element child : array)
            f(Ref(child));
    }
    template <typename F> void forEachMember(F&& f) const {
        if (!isObject()) return;
        const simdjson::dom::object object = e_.get_object().value_unsafe();
        for (auto field : object)
            f(field.key, Ref(field.value));
    }
    std::size_t size() const; // elements of an array or members of an object

    const simdjson::dom::element& raw() const { return e_; }

private:
    simdjson::dom::element e_{};
    bool present_ = false;
};

// The parser reads a little past the end of its input. A buffer whose capacity leaves this much room after
// its bytes is parsed where it stands; any other is first copied into a buffer with room.
inline constexpr qsizetype kParsePadding = qsizetype(simdjson::SIMDJSON_PADDING);

// A parsed document; owns the parser that backs every `Ref` taken from it.
class Document {
public:
    // Nothing when the bytes are not JSON.
    static std::optional<Document> parse(std::string_view bytes);
    // Without a copy when `bytes` has kParsePadding of spare capacity. The document keeps no reference to
    // its input.
    static std::optional<Document> parse(const QByteArray& bytes);
    Ref root() const { return Ref(root_); }

private:
    static std::optional<Document> parseBuffer(const char* data, size_t size, bool copy);

    std::unique_ptr<simdjson::dom::parser> parser_;
    simdjson::dom::element root_{};
};

// Reads a text whose top level holds long arrays without ever building the parsed form of a whole one: the
// elements are handed over a batch at a time, each batch parsed by one reused parser into memory that stays
// small and warm, where a whole 60 MB list would first take some 200 MB of parsed form. A text is read
// exactly when Document::parse would accept it; the elements come in their order, and anything this reader
// does not take apart itself (keys with escapes, other shapes) is read through one whole parse instead.
class StreamReader {
public:
    // `stopped`: the flag given to callOffWhen was set; the reading ended there.
    enum class Result { read, notJson, stopped };

    // A reader whose text may stop being wanted looks at `flag` as it goes (every few thousand elements of
    // the outline, before every batch) and ends with `stopped` once it is set. The whole parse it falls
    // back on for unusual texts is not called off.
    void callOffWhen(const std::atomic<bool>* flag) { callOff_ = flag; }
    // The top-level value is not an array (or an object, for readObject): it is given whole.
    using Whole = std::function<void(Ref root)>;

    // Top-level array: `count` first, then every element in order. Anything else: `whole`.
    using Count = std::function<void(std::size_t count)>;
    using Element = std::function<void(Ref element)>;
    Result readArray(std::string_view text, const Count& count, const Element& element, const Whole& whole);

    // Top-level object: each member in order, an array member as `arrayStart` with its length then its
    // elements, any other one as `member`. Anything else at the top: `whole`.
    //
    // A long array member can be read on a thread of its own while the other members are read on the
    // calling one: when `besideKey` names exactly one member, an array of at least kBesideAbove elements,
    // its elements go to `elementBeside` on that thread (its `arrayStart` still comes on the calling
    // thread, before any element). `elementBeside` must touch nothing the other handlers touch.
    struct ObjectHandlers {
        std::function<void(std::string_view key, Ref value)> member;
        std::function<void(std::string_view key, std::size_t count)> arrayStart;
        std::function<void(std::string_view key, Ref element)> element;
        Whole whole;
        std::string_view besideKey = {};
        std::function<void(std::string_view key, Ref element)> elementBeside = {};
    };
    static constexpr std::size_t kBesideAbove = 8192;
    Result readObject(std::string_view text, const ObjectHandlers& handlers);

private:
    struct Span {
        std::size_t begin;
        std::size_t end;
    };
    // The elements of the array whose '[' is at `open`; the position after its ']'. Nothing when the
    // array's outline is broken (the elements themselves are checked when parsed).
    std::optional<std::size_t> splitArray(std::string_view text, std::size_t open);
    // Parses elements_[first, last) of `text` as one array; false when they are not JSON.
    bool parseBatch(std::string_view text, std::size_t first, std::size_t last, const Element& element);
    bool parseElements(std::string_view text, const Element& element);
    bool parseValue(std::string_view value, const Element& element);
    Result readWhole(std::string_view text, const Whole& whole);

    bool calledOff() {
        stopped_ = stopped_ || (callOff_ && callOff_->load(std::memory_order_relaxed));
        return stopped_;
    }

    simdjson::dom::parser parser_;
    std::string batch_;
    std::vector<Span> elements_;
    const std::atomic<bool>* callOff_ = nullptr;
    bool stopped_ = false;
};

// Text form of a real as the rest of the system writes it: shortest round trip, always with a
// fraction or an exponent (4.0, 0.1, 1e+21, 1e-7).
QString formatReal(double v);
void appendReal(std::string& out, double v);

class Writer {
public:
    Writer& beginObject();
    Writer& endObject();
    Writer& beginArray();
    Writer& endArray();
    Writer& key(std::string_view k);

    Writer& value(std::string_view utf8);
    Writer& value(const char* utf8) { return value(std::string_view(utf8)); }
    Writer& value(QStringView s);
    Writer& value(const QString& s) { return value(QStringView(s)); }
    Writer& value(bool b);
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Writer& value(T v) {
        return integer(int64_t(v));
    }
    Writer& value(double v);
    Writer& null();
    // A value that is already JSON text (kept verbatim).
    Writer& rawValue(std::string_view json);

    template <typename T> Writer& field(std::string_view k, const T& v) { return key(k).value(v); }
    template <typename T> Writer& field(std::string_view k, const std::optional<T>& v) {
        key(k);
        return v ? value(*v) : null();
    }
    Writer& field(std::string_view k, const OptionalText& v) {
        key(k);
        return v ? value(*v) : null();
    }
    Writer& nullField(std::string_view k) { return key(k).null(); }

    const std::string& str() const { return out_; }
    QByteArray toByteArray() const { return QByteArray(out_.data(), qsizetype(out_.size())); }
    void reserve(size_t n) { out_.reserve(n); }

private:
    Writer& integer(int64_t v);
    void beforeValue();
    void appendEscaped(std::string_view utf8);

    std::string out_;
    std::vector<bool> first_; // one entry per open container: nothing written into it yet
    bool afterKey_ = false;
};

} // namespace orbanix::json
