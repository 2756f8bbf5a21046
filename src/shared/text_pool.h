#pragma once

// One QString for each short text that many records repeat (category ids, container extensions, genres):
// a catalog of 150,000 movies then holds a few hundred such strings instead of hundreds of thousands of
// copies, and building it allocates that much less. Equal bytes give an equal, shared QString, so records
// read through a pool equal records read without one.

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

namespace orbanix {

class TextPool {
public:
    // Longer texts are rarely repeated; past kMaxEntries distinct texts the pool only answers from what it
    // has, so a list of unique values cannot grow it without bound.
    static constexpr std::size_t kMaxLength = 48;
    static constexpr std::size_t kMaxEntries = 4096;

    // The UTF-8 bytes as a QString, shared with every earlier call for the same bytes.
    QString text(std::string_view utf8) {
        if (utf8.size() > kMaxLength) return fromUtf8(utf8);
        const auto it = texts_.find(utf8);
        if (it != texts_.end()) return it->second;
        QString made = fromUtf8(utf8);
        if (texts_.size() < kMaxEntries) texts_.emplace(std::string(utf8), made);
        return made;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    static QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

    std::unordered_map<std::string, QString, Hash, std::equal_to<>> texts_;
};

} // namespace orbanix
