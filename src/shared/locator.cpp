/*
 * Keeps one instance for each registered type and finds it by a linear search over the entries.
 * Eager entries are filled by add, lazy ones by the first instanceOf, which also notes the type in
 * made_; reset walks that list backwards to destroy them.
 */
#include "shared/locator.h"

#include <algorithm>

namespace orbanix {

void Locator::add(const std::type_info& type, std::function<std::shared_ptr<void>()> make, bool eager) {
    if (find(type)) throw std::logic_error(std::string("Locator: ") + type.name() + " is already registered");
    Entry e{.type = std::type_index(type), .make = std::move(make)};
    if (eager) e.instance = e.make();
    entries_.push_back(std::move(e));
}

const Locator::Entry* Locator::find(const std::type_info& type) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type; });
    return it == entries_.end() ? nullptr : &*it;
}

void* Locator::instanceOf(const std::type_info& type) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type; });
    if (it == entries_.end())
        throw std::logic_error(std::string("Locator: ") + type.name() + " is not registered");
    if (!it->instance) {
        if (it->making) throw std::logic_error(std::string("Locator: ") + type.name() + " needs itself");
        // The factory may register more types and make entries_ grow, which invalidates iterators,
        // so the entry is reached by its index from here on.
        const size_t at = size_t(it - entries_.begin());
        entries_[at].making = true;
        std::shared_ptr<void> made;
        try {
            made = entries_[at].make(); // may look up (and add to) other entries
        } catch (...) {
            entries_[at].making = false;
            throw;
        }
        entries_[at].making = false;
        entries_[at].instance = std::move(made);
        // Noted only once the factory has returned, so whatever it looked up is already listed: if
        // A needs B, the list is B, A, and reset destroys A first.
        made_.push_back(entries_[at].type);
        return entries_[at].instance.get();
    }
    return it->instance.get();
}

void Locator::reset() {
    while (!made_.empty()) {
        const std::type_index type = made_.back();
        made_.pop_back();
        for (Entry& e : entries_)
            if (e.type == type) e.instance.reset();
    }
    // Eager entries were made by their owners; dropping the references destroys nothing.
    entries_.clear();
}

Locator& locator() {
    static Locator instance;
    return instance;
}

} // namespace orbanix
