#pragma once

// What the engine is told before a stream opens: the tuning of each mode, the HTTP header fields of a
// media item, the periods of the watchdog and the resume sequence, and how a provider address that
// carries its own headers ("url|User-Agent=x&Referer=y") is read.

#include "models/catalog.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace orbanix {

// Engine properties set in order, name and text value.
using PropertyList = std::vector<std::pair<QString, QString>>;
// Extra HTTP header fields of one stream, name and value, in order.
using StreamHeaders = QList<QPair<QByteArray, QByteArray>>;

inline constexpr char kPlayerUserAgent[] = "VLC/3.0.20 LibVLC/3.0.20";
inline constexpr char kDemuxerBufferBytes[] = "67108864";     // 64 MiB forward
inline constexpr char kDemuxerBackBufferBytes[] = "33554432"; // 32 MiB back
inline constexpr char kProtocolWhitelist[] =
    "protocol_whitelist=[udp,rtp,tcp,tls,data,file,http,https,crypto]";

// One engine property of the tuning and its value in each mode; none where that mode leaves it alone.
struct TuningRow {
    const char* name; // an mpv::property name
    std::optional<QString> live;
    std::optional<QString> vod;
};

// The live and on-demand tuning side by side, in the order it is applied before a file is opened.
const std::vector<TuningRow>& tuningTable();
// One mode's column of the table, rows it leaves alone left out.
PropertyList liveTuning();
PropertyList vodTuning();

// Periods of the watchdog and the resume sequence. Tests shorten them to run in seconds.
struct PlayerTiming {
    std::chrono::milliseconds watchdogTick{2000};
    std::chrono::milliseconds watchdogGrace{20000};
    std::chrono::milliseconds stallAfter{12000};
    std::chrono::milliseconds resumeCheck{700};
    std::chrono::milliseconds resumeWindow{15000};
    std::chrono::milliseconds resumeFloor{30000};
    std::chrono::milliseconds firstFrameTimeout{25000};
    // Longest wait for the video item's render context before a file is loaded without one.
    std::chrono::milliseconds renderContextTimeout{10000};
};

// A provider address split into what the engine opens and the headers it sends with it.
struct StreamAddress {
    QString url;
    StreamHeaders headers;
    bool operator==(const StreamAddress&) const = default;
};

// "url|Name=value&Name2=value" (the form M3U lists use to ask for headers) opens `url` with those headers:
// User-Agent, Referer (also spelled Referrer), Origin and Cookie; values may be percent-encoded. Other
// names, and values that would break the request (line breaks), are left out. An address without "|"
// comes back whole.
StreamAddress splitStreamAddress(const QString& address);

// A channel's own headers (its playlist's player options) as the engine sends them.
StreamHeaders streamHeaders(const HttpHeaders& channelHeaders);

// The header fields of one media item: ours (User-Agent, Connection), with `extra` replacing a field of
// the same name and adding the others, in the engine's list form (commas and backslashes escaped).
QString httpHeaderFieldList(const StreamHeaders& extra);

} // namespace orbanix
