#include "models/epg.h"

#include "shared/iso_date.h"
#include "shared/json_utils.h"

#include <algorithm>

namespace orbanix {

std::chrono::milliseconds EpgEntry::duration() const {
    return std::chrono::milliseconds(start.msecsTo(end));
}

int EpgEntry::durationMinutes() const {
    const int64_t minutes = start.secsTo(end) / 60;
    return int(std::clamp<int64_t>(minutes, 1, 1440));
}

// Programme times hold the local wall time with its offset; comparing them with a local-time `now` would
// look the zone up on every comparison, so `now` is turned into UTC once.
bool EpgEntry::isPast(const QDateTime& now) const {
    return end < now.toUTC();
}

bool EpgEntry::isLive(const QDateTime& now) const {
    const QDateTime at = now.toUTC();
    return start <= at && end > at;
}

double EpgEntry::progress(const QDateTime& now) const {
    const QDateTime at = now.toUTC();
    if (!isLive(at)) return isPast(at) ? 1.0 : 0.0;
    const int64_t total = start.secsTo(end);
    if (total < 1) return 0.0;
    return std::clamp(double(start.secsTo(at)) / double(total), 0.0, 1.0);
}

std::optional<EpgEntry> EpgEntry::fromXtream(json::Ref obj) {
    std::optional<QDateTime> start = parseFlexibleDate(obj["start_timestamp"]);
    if (!start) start = parseFlexibleDate(obj["start"]);
    std::optional<QDateTime> end = parseFlexibleDate(obj["stop_timestamp"]);
    if (!end) end = parseFlexibleDate(obj["end"]);
    if (!start || !end || !(*end > *start)) return std::nullopt;
    return EpgEntry{
        .title = decodeMaybeBase64(obj["title"]),
        .description = decodeMaybeBase64(obj["description"]),
        .start = *start,
        .end = *end,
        .hasArchive = asBool(obj["has_archive"]),
    };
}

void EpgEntry::toJson(json::Writer& w) const {
    w.beginObject();
    w.field("title", title)
        .field("description", description)
        .field("start", toIsoLocal(start))
        .field("end", toIsoLocal(end))
        .field("has_archive", hasArchive);
    w.endObject();
}

std::string EpgEntry::toJson() const {
    json::Writer w;
    toJson(w);
    return w.str();
}

ChannelGuide ChannelGuide::fromXtream(const QString& channelId, json::Ref response, int* dropped) {
    ChannelGuide guide{.channelId = channelId, .entries = {}};
    int rejected = 0;
    if (response.isObject()) {
        const std::vector<json::Ref> listings = asMapList(response["epg_listings"]);
        guide.entries.reserve(qsizetype(listings.size()));
        for (json::Ref item : listings) {
            if (auto entry = EpgEntry::fromXtream(item))
                guide.entries.append(std::move(*entry));
            else
                ++rejected;
        }
        std::stable_sort(guide.entries.begin(), guide.entries.end(),
                         [](const EpgEntry& a, const EpgEntry& b) { return a.start < b.start; });
    }
    if (dropped) *dropped = rejected;
    return guide;
}

std::optional<EpgEntry> ChannelGuide::current(const QDateTime& now) const {
    const QDateTime at = now.toUTC();
    for (const EpgEntry& e : entries)
        if (e.isLive(at)) return e;
    return std::nullopt;
}

std::optional<EpgEntry> ChannelGuide::next(const QDateTime& now) const {
    const QDateTime at = now.toUTC();
    for (const EpgEntry& e : entries)
        if (e.start > at) return e;
    return std::nullopt;
}

QList<EpgEntry> ChannelGuide::archivedFor(int days, const QDateTime& now) const {
    QList<EpgEntry> out;
    if (days < 1) return out;
    const QDateTime at = now.toUTC();
    const QDateTime cutOff = at.addSecs(-int64_t(days) * 24 * 3600);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        if (it->isPast(at) && it->start > cutOff) out.append(*it);
    return out;
}

QList<GuideDay> ChannelGuide::archivedByDay(int days, const QDateTime& now) const {
    QList<GuideDay> out;
    for (const EpgEntry& e : archivedFor(days, now)) {
        const QDate day = localDate(e.start);
        auto at = std::find_if(out.begin(), out.end(), [&](const GuideDay& g) { return g.date == day; });
        if (at == out.end())
            out.append(GuideDay{.date = day, .entries = {e}});
        else
            at->entries.append(e);
    }
    return out;
}

QList<EpgEntry> ChannelGuide::within(const QDateTime& from, const QDateTime& to) const {
    QList<EpgEntry> out;
    const QDateTime a = from.toUTC();
    const QDateTime b = to.toUTC();
    for (const EpgEntry& e : entries)
        if (e.start < b && e.end > a) out.append(e);
    return out;
}

void ChannelGuide::toJson(json::Writer& w) const {
    w.beginObject();
    w.field("channel_id", channelId);
    w.key("entries").beginArray();
    for (const EpgEntry& e : entries)
        e.toJson(w);
    w.endArray();
    w.endObject();
}

std::string ChannelGuide::toJson() const {
    json::Writer w;
    toJson(w);
    return w.str();
}

} // namespace orbanix
