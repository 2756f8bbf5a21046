#pragma once
// A movie's detail page: the movie as the catalog lists it at once, completed with the provider's details
// once they arrive; the user's progress decides between "play" and "resume" + "play from start"; the
// favourite and trailer actions. Playing pushes the on-demand player with the "movie:" key.
#include "models/catalog.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "models/vod_playback.h"
#include "value_rows_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace orbanix {
class ScreenContext;
class CatalogCubit;
class LocalizationCubit;
class Navigator;
} // namespace orbanix

namespace orbanix::ui {

class MovieDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator for a movie's page")
    Q_PROPERTY(QString name READ name NOTIFY movieChanged)
    Q_PROPERTY(QString poster READ poster NOTIFY movieChanged)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY movieChanged)
    Q_PROPERTY(double rating READ rating NOTIFY movieChanged)
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY movieChanged)
    Q_PROPERTY(QString plot READ plot NOTIFY movieChanged)
    Q_PROPERTY(bool hasTrailer READ hasTrailer NOTIFY movieChanged)
    Q_PROPERTY(orbanix::ui::ValueRowsModel* details READ details CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool resumable READ resumable NOTIFY progressChanged)
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY progressChanged)
    Q_PROPERTY(bool watched READ watched NOTIFY progressChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY progressChanged)

public:
    // Hands an address to the system's browser; false when the system refused it.
    using OpenUrl = std::function<bool(const QUrl&)>;

    struct Dependencies {
        CatalogCubit& catalog;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
        OpenUrl openUrl{};
        // Base address of the public video site whose watch page plays a trailer id.
        QString videoSite{};
    };

    // Starts fetching the details at once.
    MovieDetailController(Dependencies deps, Movie movie, QObject* parent = nullptr);

    // The time left of a mark: whole seconds + "s" under a minute, else whole minutes + " min".
    static QString formatRemaining(std::chrono::milliseconds remaining);
    // Where the trailer button leads: an http(s) address with a host as given; a bare video id as the
    // site's watch page with the id as its encoded "v" value; nothing for any other value (another
    // scheme, an address without a host, an empty id, or a site address that is not http(s)).
    static std::optional<QUrl> trailerAddress(const QString& value, const QString& videoSite);
    // What the on-demand player gets: from the start, or from a resumable mark's position.
    static VodPlayback playbackFor(const Playlist& playlist, const Movie& movie,
                                   const std::optional<WatchMark>& mark, bool fromStart);

    const Movie& movie() const { return movie_; }
    QString name() const { return movie_.name; }
    QString poster() const { return movie_.streamIcon; }
    QString backdrop() const { return movie_.backdrop.value_or(QString()); }
    double rating() const { return movie_.rating; }
    QString ratingText() const;
    QString plot() const { return movie_.plot.value_or(QString()).trimmed(); }
    bool hasTrailer() const { return movie_.youtubeTrailer.has_value(); }
    ValueRowsModel* details() { return &details_; }
    bool loading() const { return loading_; }
    std::optional<WatchMark> mark() const;
    bool resumable() const;
    QString resumeText() const;
    bool watched() const;
    bool favorite() const;

    // "play" (and "play from start") start at the beginning; "resume" at the mark.
    Q_INVOKABLE void play() { _play(true); }
    Q_INVOKABLE void resume() { _play(false); }
    Q_INVOKABLE void toggleFavorite();
    Q_INVOKABLE void openTrailer();

    QCoro::Task<void> _load();
    void _play(bool fromStart);

signals:
    void movieChanged();
    void loadingChanged();
    void progressChanged();

private:
    void showDetails();

    QPointer<CatalogCubit> catalog_;
    ScreenContext& screen_;
    OpenUrl openUrl_;
    QString videoSite_;
    Movie movie_;
    bool loading_ = true;
    ValueRowsModel details_;
};

} // namespace orbanix::ui
