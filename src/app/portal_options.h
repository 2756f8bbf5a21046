#pragma once

// Where the remote-list repository finds the portal: the build setting and the usual time limit unless a
// test points elsewhere.

#include <QString>

#include <chrono>
#include <optional>

namespace orbanix {

struct PortalOptions {
    std::optional<QString> url{};
    std::optional<std::chrono::milliseconds> timeout{};
};

} // namespace orbanix
