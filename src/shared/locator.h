#pragma once

// The registry of the program's shared single instances, looked up by type. The composition root
// (src/app) makes the instances and enters them here. Eager entries are made
// before they are registered; lazy ones at their first lookup, then reused. Every entry lives until the
// registry is reset (at the end of the process), and the instances it made are destroyed newest first,
// so nothing outlives what it was built from.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace orbanix {

class Locator {
public:
    Locator() = default;
    ~Locator() { reset(); }
    Locator(const Locator&) = delete;
    Locator& operator=(const Locator&) = delete;

    // An instance made (and owned) elsewhere.
    template <typename T> void registerSingleton(T& instance) {
        add(
            typeid(T), [p = &instance] { return std::shared_ptr<void>(p, [](void*) {}); }, true);
    }

    // An instance this registry makes with `factory` at the first lookup and owns from then on.
    template <typename T> void registerLazySingleton(std::function<std::unique_ptr<T>()> factory) {
        add(
            typeid(T), [f = std::move(factory)] { return std::shared_ptr<void>(f()); }, false);
    }

    // The instance of `T`; throws std::logic_error when `T` is not registered (or its factory needs
    // itself).
    template <typename T> T& get() { return *static_cast<T*>(instanceOf(typeid(T))); }

    template <typename T> bool isRegistered() const { return find(typeid(T)) != nullptr; }
    // Whether the instance exists yet (always for eager entries).
    template <typename T> bool isMade() const {
        const Entry* e = find(typeid(T));
        return e && e->instance;
    }

    // Destroys the instances this registry made, newest first, and forgets every entry.
    void reset();

private:
    struct Entry {
        std::type_index type;
        std::function<std::shared_ptr<void>()> make{};
        std::shared_ptr<void> instance{};
        bool making = false;
    };

    void add(const std::type_info& type, std::function<std::shared_ptr<void>()> make, bool eager);
    void* instanceOf(const std::type_info& type);
    const Entry* find(const std::type_info& type) const;

    std::vector<Entry> entries_;        // registration order
    std::vector<std::type_index> made_; // the order lazy instances were made in
};

// The process-wide registry.
Locator& locator();

// Where the remote-list repository finds the portal: the build setting and the usual time limit unless a
// test points elsewhere.
struct PortalOptions {
    std::optional<QString> url{};
    std::optional<std::chrono::milliseconds> timeout{};
};

} // namespace orbanix
