#pragma once

// What the on-demand player is asked to play: a movie, an episode or an archived programme, described
// by the screen that opens it.

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace orbanix {

struct VodPlayback {
    QString title; // first overlay line, and the mark's label
    QString url;
    // "movie:" + id, "episode:" + id, or "catchup:" + stream id + ":" + start in ms since the epoch
    QString key;
    std::optional<QString> subtitle{};
    std::optional<QString> poster{};
    std::optional<QString> seriesId{};
    std::optional<std::chrono::milliseconds> resumeAt{};

    bool operator==(const VodPlayback&) const = default;
};

// Given what is playing, what plays after it (none at the end). Only a series passes one.
using NextPlayback = std::function<std::optional<VodPlayback>(const VodPlayback&)>;

} // namespace orbanix
