#pragma once
// A series' detail page: loads its seasons and episodes (again on retry), lists the chosen season's
// episodes with their progress and watched marks, offers to continue the most recently interrupted
// episode, and plays an episode in the on-demand player together with the function that gives the
// following one (crossing into the next season) for automatic advance.
#include "models/catalog.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "models/vod_playback.h"
#include "value_rows_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orbanix {
class ScreenContext;
class CatalogCubit;
class LocalizationCubit;
class Navigator;
} // namespace orbanix

namespace orbanix::ui {

class SeriesDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator for a series' page")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString cover READ cover CONSTANT)
    Q_PROPERTY(bool favorite READ favorite NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
    Q_PROPERTY(QString error READ error NOTIFY loadChanged)
    Q_PROPERTY(bool hasSeasons READ hasSeasons NOTIFY loadChanged)
    Q_PROPERTY(bool ratingShown READ ratingShown NOTIFY loadChanged)
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY loadChanged)
    Q_PROPERTY(QString countsText READ countsText NOTIFY loadChanged)
    Q_PROPERTY(QString plot READ plot NOTIFY loadChanged)
    Q_PROPERTY(orbanix::ui::ValueRowsModel* info READ info CONSTANT)
    Q_PROPERTY(orbanix::ui::ValueRowsModel* seasons READ seasons CONSTANT)
    Q_PROPERTY(orbanix::ui::ValueRowsModel* episodes READ episodes CONSTANT)
    Q_PROPERTY(int selectedSeason READ selectedSeason NOTIFY seasonChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY seasonChanged)
    Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY seasonChanged)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY seasonChanged)
    Q_PROPERTY(QString previousTip READ previousTip NOTIFY seasonChanged)
    Q_PROPERTY(QString nextTip READ nextTip NOTIFY seasonChanged)
    Q_PROPERTY(QString seasonCountText READ seasonCountText NOTIFY seasonChanged)
    Q_PROPERTY(bool hasResume READ hasResume NOTIFY stateChanged)
    Q_PROPERTY(QString continueText READ continueText NOTIFY stateChanged)
    Q_PROPERTY(int resumeRow READ resumeRow NOTIFY stateChanged)

public:
    struct Dependencies {
        CatalogCubit& catalog;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
    };

    // Starts loading the seasons at once.
    SeriesDetailController(Dependencies deps, Series series, QObject* parent = nullptr);

    // What the on-demand player gets for an episode: the series' name, the episode's label (and title),
    // its "episode:" key and the position of a resumable mark.
    static VodPlayback playbackFor(const Playlist& playlist, const Series& series, const Episode& episode,
                                   const std::optional<WatchMark>& mark);
    // The episode interrupted last whose mark can be continued and which the detail still lists.
    static std::optional<Episode> resumeEpisode(const SeriesDetail& detail, const QString& seriesId,
                                                const PlaylistState& state);
    // Given what plays, the following episode of the detail (the next of its season, else the first of
    // the next season) with its own resume position; none after the last one or for another key.
    static std::optional<VodPlayback> nextAfter(const SeriesDetail& detail, const Series& series,
                                                const Playlist& playlist, const PlaylistState& state,
                                                const VodPlayback& current);

    const Series& series() const { return series_; }
    QString name() const { return series_.name; }
    QString cover() const { return series_.cover; }
    bool favorite() const;
    bool loading() const { return loading_; }
    QString error() const { return error_.value_or(QString()); }
    const std::optional<SeriesDetail>& detail() const { return detail_; }
    bool hasSeasons() const { return detail_ && !seasonNumbers_.isEmpty(); }
    bool ratingShown() const;
    QString ratingText() const;
    QString countsText() const;
    QString plot() const;
    ValueRowsModel* info() { return &info_; }
    ValueRowsModel* seasons() { return &seasons_; }
    ValueRowsModel* episodes() { return &episodes_; }
    const QList<int>& seasonNumbers() const { return seasonNumbers_; }
    int selectedSeason() const { return season_.value_or(-1); }
    int selectedIndex() const;
    bool hasPrevious() const { return selectedIndex() > 0; }
    bool hasNext() const;
    QString previousTip() const;
    QString nextTip() const;
    QString seasonCountText() const;
    const QList<Episode>& shownEpisodes() const { return shown_; }
    std::optional<Episode> resumeEpisode() const;
    bool hasResume() const { return resumeEpisode().has_value(); }
    QString continueText() const;
    // The resume episode's row in the chosen season; -1 when it is in another one or there is none.
    int resumeRow() const;
    // The function the player calls for the following episode; it reads the marks as they are then.
    NextPlayback nextPlayback() const;

    Q_INVOKABLE void selectSeason(int number);
    Q_INVOKABLE void selectSeasonAt(int index);
    // Moves the selection by one place; a move outside the list is ignored.
    Q_INVOKABLE void step(int delta);
    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void continueWatching();
    Q_INVOKABLE void retry() { _load(); }
    Q_INVOKABLE void toggleFavorite();

    QCoro::Task<void> _load();
    void _play(const Episode& episode);

signals:
    void stateChanged();
    void loadChanged();
    void seasonChanged();
    // Emitted after each load that ended, successful or not.
    void loaded();

private:
    QString seasonsWord(const char* key) const;
    void showInfo();
    void showSeasons();
    void showEpisodes();

    QPointer<CatalogCubit> catalog_;
    ScreenContext& screen_;
    Series series_;
    std::optional<SeriesDetail> detail_;
    // Shared with the players this page opened, which ask it for the next episode.
    std::shared_ptr<const SeriesDetail> shared_;
    QList<int> seasonNumbers_;
    std::optional<int> season_;
    QList<Episode> shown_;
    bool loading_ = true;
    std::optional<QString> error_;
    ValueRowsModel info_;
    ValueRowsModel seasons_;
    ValueRowsModel episodes_;
};

} // namespace orbanix::ui
