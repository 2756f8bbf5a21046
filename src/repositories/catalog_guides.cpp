/*
 * Passes guide requests on to the source that `sources_` gives for the playlist, adding the
 * language held here at that moment. The only searching done here is in `guideAnywhere`, which
 * calls `guide` for one playlist after another and uses `index_` to find the matching channel in
 * each. Programmes that a source delivers late come back through a callback and leave as a signal.
 */
#include "repositories/catalog_guides.h"

#include "repositories/cross_playlist_index.h"
#include "repositories/sources/catalog_sources.h"

#include <QPointer>

#include <utility>

namespace orbanix {

CatalogGuides::CatalogGuides(CatalogSources& sources, CrossPlaylistIndex& index, QObject* parent)
    : QObject(parent)
    , sources_(sources)
    , index_(index) {}

// Affects later requests only: each request copies the language when it is built.
void CatalogGuides::setGuideLanguage(const QString& languageCode) {
    guideLanguage_ = languageCode;
}

QCoro::Task<ChannelGuide> CatalogGuides::guide(Playlist playlist, Channel channel, bool force) {
    // Looked up before `playlist` is moved into the call below.
    CatalogSource& source = sources_.of(playlist);
    co_return co_await source.guide(std::move(playlist), std::move(channel),
                                    GuideRequest{.force = force, .language = guideLanguage_});
}

QCoro::Task<std::shared_ptr<const XmltvGuide>> CatalogGuides::wholeGuide(Playlist playlist) {
    CatalogSource& source = sources_.of(playlist);
    const GuideRequest request{.force = false, .language = guideLanguage_};
    QCoro::Task<std::shared_ptr<const XmltvGuide>> reading = source.wholeGuide(std::move(playlist), request);
    co_return co_await std::move(reading);
}

QCoro::Task<GuideWindow> CatalogGuides::programmes(Playlist playlist, QList<Channel> channels, QDateTime from,
                                                   QDateTime to) {
    CatalogSource& source = sources_.of(playlist);
    const QPointer<CatalogGuides> self(this);
    GuideWindowRequest request{.from = from,
                               .to = to,
                               .language = guideLanguage_,
                               .arrived = [self](const QString& playlistId, const QStringList& streamIds) {
                                   // The source may call this after this object is gone; the
                                   // guarded pointer then drops the news.
                                   if (self) emit self->programmesArrived(playlistId, streamIds);
                               }};
    co_return co_await source.window(std::move(playlist), std::move(channels), std::move(request));
}

QCoro::Task<ChannelGuide> CatalogGuides::guideAnywhere(QList<Playlist> playlists, Channel channel,
                                                       std::optional<Playlist> openPlaylist) {
    if (openPlaylist) {
        // An empty guide here is no answer yet, so the search goes on to the other playlists.
        ChannelGuide own = co_await guide(*openPlaylist, channel, false);
        if (!own.entries.isEmpty()) co_return own;
    }
    const QString matchKey = channel.matchKey();
    if (matchKey.isEmpty()) co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
    for (const Playlist& other : playlists) {
        // The open playlist was already asked above.
        if ((openPlaylist && other.id == openPlaylist->id) || !sources_.of(other).lendsGuides()) continue;
        const std::shared_ptr<const CrossPlaylistIndex::ChannelIndex> index =
            co_await index_.channelIndex(other.id);
        if (!index) continue;
        const auto found = index->byMatchKey.constFind(matchKey);
        if (found == index->byMatchKey.cend()) continue;
        const Channel theirChannel = *found;
        const ChannelGuide theirs = co_await guide(other, theirChannel, false);
        // The first non-empty guide wins, in the order of `playlists`. It goes out under the asked
        // channel's id: if channel 12 matches channel 77 elsewhere, the answer has 77's entries
        // and id 12.
        if (!theirs.entries.isEmpty())
            co_return ChannelGuide{.channelId = channel.streamId, .entries = theirs.entries};
    }
    co_return ChannelGuide{.channelId = channel.streamId, .entries = {}};
}

} // namespace orbanix
