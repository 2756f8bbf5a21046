/*
 * Converts the main window's saved geometry to and from JSON, refusing a record whose size is
 * unusable but pulling stray coordinates back into range.
 */
#include "models/window_placement.h"

#include "shared/json_utils.h"

#include <algorithm>

namespace orbanix {

namespace {
// Far beyond any desktop; keeps a tampered file from asking for absurd sizes.
constexpr int64_t kMaxExtent = 100000;
} // namespace

std::optional<WindowPlacement> WindowPlacement::fromJson(json::Ref obj) {
    if (!obj.isObject()) return std::nullopt;
    const int64_t width = asInt(obj["width"], 0);
    const int64_t height = asInt(obj["height"], 0);
    // Width and height must lie between 1 and 100000; one bad side discards the whole record,
    // position and flags included.
    if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent) return std::nullopt;
    const auto coordinate = [&](const char* key) {
        // Clamping happens in 64 bits before the cast, so the narrowing to int cannot overflow: an
        // x of 250000 becomes 100000. Negative values are kept, as a virtual desktop can extend
        // left of or above its origin.
        return int(std::clamp<int64_t>(asInt(obj[key], 0), -kMaxExtent, kMaxExtent));
    };
    return WindowPlacement{
        .x = coordinate("x"),
        .y = coordinate("y"),
        .width = int(width),
        .height = int(height),
        .maximized = asBool(obj["maximized"], false),
        .fullScreen = asBool(obj["full_screen"], false),
    };
}

void WindowPlacement::toJson(json::Writer& w) const {
    w.beginObject()
        .field("x", x)
        .field("y", y)
        .field("width", width)
        .field("height", height)
        .field("maximized", maximized)
        .field("full_screen", fullScreen)
        .endObject();
}

std::string WindowPlacement::toJson() const {
    json::Writer w;
    toJson(w);
    return w.str();
}

} // namespace orbanix
