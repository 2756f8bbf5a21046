#include "models/catchup_playback.h"

#include "models/catalog_query.h"

#include <QLocale>

#include <algorithm>

namespace orbanix {

namespace {

// Digits only, on the device's clock: the same in every language, and never the system locale's digits.
QString subtitleFor(const Channel& channel, const QDateTime& start) {
    return channel.name + QStringLiteral(" · ") +
           QLocale::c().toString(start.toLocalTime(), QStringLiteral("dd/MM HH:mm"));
}

} // namespace

VodPlayback catchupPlayback(const Playlist& playlist, const Channel& channel, const EpgEntry& entry,
                            const std::optional<WatchMark>& mark) {
    VodPlayback p;
    p.title = entry.title;
    p.url = playlist.catchUpUrl(entry.durationMinutes(), entry.start, channel.streamId);
    p.key = WatchMark::catchupKey(channel.streamId, entry.start);
    p.subtitle = subtitleFor(channel, entry.start);
    // Replaying a programme goes on where the last viewing stopped, unless it was watched to the end.
    if (mark && mark->key == p.key && mark->positionMs > 0 && !mark->isFinished())
        p.resumeAt = std::chrono::milliseconds(mark->positionMs);
    return p;
}

std::optional<VodPlayback> catchupResume(const Playlist& playlist, const IndexedCatalog& catalog,
                                         const PlaylistState& state, bool adultBlocked, const WatchMark& mark,
                                         const QDateTime& now) {
    const QStringView prefix = WatchMark::prefix(WatchMark::Kind::catchup);
    if (mark.kind() != WatchMark::Kind::catchup || mark.durationMs <= 0) return std::nullopt;
    const qsizetype split = mark.key.lastIndexOf(u':');
    if (split <= prefix.size()) return std::nullopt;
    const QString streamId = mark.key.mid(prefix.size(), split - prefix.size());
    bool ok = false;
    const qint64 startMs = mark.key.mid(split + 1).toLongLong(&ok);
    if (!ok) return std::nullopt;

    const IndexedCatalog::Section& live = catalog.live();
    const Channel* channel = nullptr;
    live.forEachCandidate(streamId, [&](int32_t at) {
        if (!channel && catalog.catalog().channels[at].streamId == streamId)
            channel = &catalog.catalog().channels[at];
    });
    if (!channel || !channel->tvArchive || channel->tvArchiveDuration <= 0) return std::nullopt;
    if (adultBlocked && adultChannel(catalog, *channel, state)) return std::nullopt;
    EpgEntry entry;
    entry.title = mark.label;
    entry.start = QDateTime::fromMSecsSinceEpoch(startMs);
    entry.end = entry.start.addMSecs(mark.durationMs);
    // Gone from the provider's archive, or not over yet.
    if (entry.start < now.addDays(-channel->tvArchiveDuration) || entry.end > now) return std::nullopt;
    VodPlayback p = catchupPlayback(playlist, *channel, entry, mark);
    if (mark.subtitle) p.subtitle = mark.subtitle;
    return p;
}

} // namespace orbanix
