#include "shared/text_match.h"

namespace orbanix {

namespace {

bool isAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

// One UTF-16 unit of a title, case-folded for comparison with a plain-ASCII needle. Half of a surrogate
// pair never folds to ASCII, so it matches nothing.
inline char16_t foldUnit(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    if (QChar::isSurrogate(c)) return 0xFFFF;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

} // namespace

QString foldedNeedle(QStringView text) {
    return text.toString().toCaseFolded();
}

bool containsIgnoringCase(QStringView haystack, QStringView needle) {
    if (needle.isEmpty()) return true;
    // Letters outside ASCII may fold across surrogate pairs; Qt's own search is exact there.
    if (!isAscii(needle)) return haystack.contains(needle, Qt::CaseInsensitive);
    const qsizetype n = needle.size();
    const qsizetype last = haystack.size() - n;
    const char16_t* h = haystack.utf16();
    const char16_t* w = needle.utf16();
    const char16_t first = w[0];
    const char16_t firstUpper = first >= u'a' && first <= u'z' ? char16_t(first - 32) : first;
    for (qsizetype i = 0; i <= last; ++i) {
        const char16_t c = h[i];
        if (c != first && c != firstUpper && (c < 0x80 || foldUnit(c) != first)) continue;
        qsizetype k = 1;
        while (k < n && foldUnit(h[i + k]) == w[k])
            ++k;
        if (k == n) return true;
    }
    return false;
}

} // namespace orbanix
