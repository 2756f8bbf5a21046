#pragma once

// The categories of a freshly downloaded list as a catalog keeps them: each with the number of items naming
// it, sorted by lower-cased name.

#include "models/catalog.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <utility>
#include <vector>

namespace orbanix::sources {

template <typename Items>
QList<ContentCategory> withCounts(QList<ContentCategory> categories, const Items& items) {
    QHash<QString, int> counts;
    for (const auto& item : items)
        ++counts[item.categoryId];
    struct Keyed {
        QString lowerName;
        ContentCategory category;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(categories.size()));
    for (ContentCategory& c : categories) {
        const int n = counts.value(c.categoryId);
        keyed.push_back({c.categoryName.toLower(), c.copyWith({.count = n})});
    }
    // Lower-cased names by UTF-16 code units, so accented initials come after z.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.lowerName < b.lowerName; });
    QList<ContentCategory> out;
    out.reserve(qsizetype(keyed.size()));
    for (Keyed& k : keyed)
        out.append(std::move(k.category));
    return out;
}

} // namespace orbanix::sources
