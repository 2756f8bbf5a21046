#pragma once

// Channel guides: from the source of the playlist's kind (each keeps its guides as its provider allows),
// else, for a channel without one, the same channel's guide in another playlist whose source lends them;
// and the programmes of many channels over a span of time, for a guide grid.

#include "models/catalog.h"
#include "models/epg.h"
#include "models/playlist.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace orbanix {

class XmltvGuide;

class CatalogSources;
class CrossPlaylistIndex;

class CatalogGuides : public QObject {
    Q_OBJECT
public:
    CatalogGuides(CatalogSources& sources, CrossPlaylistIndex& index, QObject* parent = nullptr);

    // The channel's guide; `force` goes past what the source keeps in memory. Never fails.
    QCoro::Task<ChannelGuide> guide(Playlist playlist, Channel channel, bool force = false);
    // The playlist's whole guide when its source keeps one (an XMLTV file: an M3U list's guide, an Xtream
    // account's export), for reading the programmes of many channels in place (the guide grid); null when
    // the source asks one channel at a time (an Xtream provider that refuses its export). Never fails.
    QCoro::Task<std::shared_ptr<const XmltvGuide>> wholeGuide(Playlist playlist);
    // The language ("pt", "en") whose titles and descriptions guides with several prefer.
    void setGuideLanguage(const QString& languageCode);
    // The open playlist's guide, else of the same channel in the cached catalog of another playlist whose
    // source lends its guides.
    QCoro::Task<ChannelGuide> guideAnywhere(QList<Playlist> playlists, Channel channel,
                                            std::optional<Playlist> openPlaylist);
    // The programmes of `channels` that overlap [from, to), one guide per channel in their order. An
    // Xtream account answers from its whole guide (downloaded once, kept 12 hours); when the provider has
    // none, from each channel's own guide: those not known yet are listed as pending, asked for a few at a
    // time, and announced by `programmesArrived` as they come in (ask again then). Only the channels of
    // the latest call are asked for, so pass every row on screen at once. An M3U list answers from its
    // XMLTV guide. Waits for the whole guide to be read (from disk or the network) the first time; never
    // fails.
    QCoro::Task<GuideWindow> programmes(Playlist playlist, QList<Channel> channels, QDateTime from,
                                        QDateTime to);

signals:
    // Programmes of these channels came in after a `programmes` answer listed them as pending.
    void programmesArrived(const QString& playlistId, const QStringList& streamIds);

private:
    CatalogSources& sources_;
    CrossPlaylistIndex& index_;
    QString guideLanguage_ = QStringLiteral("pt");
};

} // namespace orbanix
