#pragma once

// Channel guides: from the source of the playlist's kind (each keeps its guides as its provider allows),
// else, for a channel without one, the same channel's guide in another playlist whose source lends them.

#include "models/catalog.h"
#include "models/epg.h"
#include "models/playlist.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace orbanix {

class XmltvGuide;

class CatalogSources;
class CrossPlaylistIndex;

class CatalogGuides {
public:
    CatalogGuides(CatalogSources& sources, CrossPlaylistIndex& index);

    // The channel's guide; `force` goes past what the source keeps in memory. Never fails.
    QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel, bool force = false);
    // The playlist's whole guide when its source keeps one (an XMLTV file), for reading the programmes of
    // many channels in place (the guide grid); null when the source asks one channel at a time. Never fails.
    QCoro::Task<std::shared_ptr<const XmltvGuide>> wholeGuide(Playlist playlist);
    // The language ("pt", "en") whose titles and descriptions guides with several prefer.
    void setGuideLanguage(const QString& languageCode);
    // The open playlist's guide, else of the same channel in the cached catalog of another playlist whose
    // source lends its guides.
    QCoro::Task<ChannelGuide> guideAnywhere(QList<Playlist> playlists, Channel channel,
                                            std::optional<Playlist> openPlaylist);

private:
    CatalogSources& sources_;
    CrossPlaylistIndex& index_;
    QString guideLanguage_ = QStringLiteral("pt");
};

} // namespace orbanix
