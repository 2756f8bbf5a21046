/*
 * Shows one series: the constructor starts _load, which fetches the detail from the catalog, picks
 * a season and fills the info, season and episode models. Those models hold finished text, so a
 * language change rebuilds all three, while a catalog change rebuilds the episodes alone. shown_
 * holds the episodes of the chosen season in the row order of the episode model, and row numbers
 * coming from the view index into it. Playing builds a VodPlayback and pushes the player page
 * together with a function that finds the following episode.
 */
#include "series_detail_controller.h"

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"

#include <algorithm>

namespace orbanix::ui {

namespace {

// The first "{marker}" of `text` replaced by `value`.
QString replaceFirst(QString text, const QString& marker, const QString& value) {
    // A marker that is missing leaves the text as it is, so a translation may omit one.
    const qsizetype at = text.indexOf(marker);
    if (at >= 0) text.replace(at, marker.size(), value);
    return text;
}

} // namespace

// The role names fix the column order that showInfo, showSeasons and showEpisodes must follow when
// they append rows.
SeriesDetailController::SeriesDetailController(Dependencies deps, Series series, QObject* parent)
    : QObject(parent)
    , catalog_(&deps.catalog)
    , screen_(deps.screen)
    , series_(std::move(series))
    , info_({"label", "value"})
    , seasons_({"number", "label", "countText"})
    , episodes_({"title", "plot", "image", "progress", "watched"}) {
    connect(catalog_, &CatalogCubit::stateChanged, this, [this] {
        showEpisodes();
        emit stateChanged();
    });
    // stateChanged, loadChanged and seasonChanged are all needed here, because the count, tip and
    // continue texts are translated when read and only a signal makes the view read them again.
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, [this] {
        showInfo();
        showSeasons();
        showEpisodes();
        emit loadChanged();
        emit seasonChanged();
        emit stateChanged();
    });
    // Comes last, since the coroutine runs inside the constructor up to its first suspension and
    // uses the members and connections set up above.
    _load();
}

QString SeriesDetailController::seasonsWord(const char* key) const {
    return screen_.t(QString::fromLatin1(key)).toLower();
}

// Works from its arguments alone, so the page and the next-episode function, which may run after
// the page is gone, build their playback the same way.
VodPlayback SeriesDetailController::playbackFor(const Playlist& playlist, const Series& series,
                                                const Episode& episode,
                                                const std::optional<WatchMark>& mark) {
    VodPlayback p;
    p.title = series.name;
    p.url = playlist.episodeStreamUrl(episode.id, episode.containerExtension);
    p.key = WatchMark::episodeKey(episode.id);
    p.subtitle =
        episode.hasRealTitle() ? episode.label() + QStringLiteral(" · ") + episode.title : episode.label();
    // An empty image address counts as none, and the series' cover takes its place.
    p.poster = episode.image && !episode.image->isEmpty() ? *episode.image : series.cover;
    p.seriesId = series.seriesId;
    // Without a resumable mark resumeAt keeps its default.
    if (mark && mark->isResumable()) p.resumeAt = std::chrono::milliseconds(mark->positionMs);
    return p;
}

std::optional<Episode> SeriesDetailController::resumeEpisode(const SeriesDetail& detail,
                                                             const QString& seriesId,
                                                             const PlaylistState& state) {
    // The pointers lead into state.marks, which must stay unchanged until the function returns;
    // sorting them avoids copying marks.
    QList<const WatchMark*> candidates;
    for (const WatchMark& m : state.marks)
        if (m.seriesId == seriesId && m.isResumable()) candidates.append(&m);
    // Newest first; marks with the same time keep their order in the state.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const WatchMark* a, const WatchMark* b) { return a->updatedAt > b->updatedAt; });
    for (const WatchMark* m : candidates) {
        if (m->kind() != WatchMark::Kind::episode) continue;
        // An episode that the detail no longer lists is passed over and the next older mark is
        // tried, so one vanished episode does not hide the others.
        if (std::optional<Episode> e = detail.episodeById(m->subject())) return e;
    }
    return std::nullopt;
}

std::optional<VodPlayback> SeriesDetailController::nextAfter(const SeriesDetail& detail, const Series& series,
                                                             const Playlist& playlist,
                                                             const PlaylistState& state,
                                                             const VodPlayback& current) {
    // The key is the only link back to the episode: its kind is checked first, then the prefix is
    // cut off, so "episode:77" is looked up as "77".
    if (WatchMark::kindOf(current.key) != WatchMark::Kind::episode) return std::nullopt;
    const std::optional<Episode> playing =
        detail.episodeById(current.key.mid(WatchMark::prefix(WatchMark::Kind::episode).size()));
    if (!playing) return std::nullopt;
    const std::optional<Episode> next = detail.nextAfter(*playing);
    if (!next) return std::nullopt;
    const WatchMark* mark = state.marks.find(WatchMark::episodeKey(next->id));
    return playbackFor(playlist, series, *next, mark ? std::optional<WatchMark>(*mark) : std::nullopt);
}

// catalog_ is a QPointer and turns null when the cubit is destroyed, hence the check here and in
// the other methods that use it.
bool SeriesDetailController::favorite() const {
    return catalog_ && catalog_->isFavoriteSeries(series_.seriesId);
}

// A rating of 0 counts as no rating.
bool SeriesDetailController::ratingShown() const {
    return detail_ && detail_->series.rating > 0;
}

// One decimal is always written: 8 gives "8.0".
QString SeriesDetailController::ratingText() const {
    return ratingShown() ? QString::number(detail_->series.rating, 'f', 1) : QString();
}

QString SeriesDetailController::countsText() const {
    if (!detail_) return {};
    return QString::number(seasonNumbers_.size()) + u' ' + seasonsWord("seasons") + QStringLiteral("  ·  ") +
           QString::number(detail_->totalEpisodes()) + u' ' + seasonsWord("episodes");
}

QString SeriesDetailController::plot() const {
    return detail_ ? detail_->series.plot.value_or(QString()).trimmed() : QString();
}

// A position in seasonNumbers_, not a season number: with seasons 1, 2 and 4 and season 4 chosen
// it is 2, so there is no next season and the previous tip names season 2.
int SeriesDetailController::selectedIndex() const {
    return season_ ? int(seasonNumbers_.indexOf(*season_)) : -1;
}

bool SeriesDetailController::hasNext() const {
    const int i = selectedIndex();
    // Without the first test an index of -1 would pass as having a next season, since -1 + 1 is 0.
    return i >= 0 && i + 1 < seasonNumbers_.size();
}

QString SeriesDetailController::previousTip() const {
    return hasPrevious() ? screen_.t(QStringLiteral("season")) + u' ' +
                               QString::number(seasonNumbers_[selectedIndex() - 1])
                         : QString();
}

QString SeriesDetailController::nextTip() const {
    return hasNext() ? screen_.t(QStringLiteral("season")) + u' ' +
                           QString::number(seasonNumbers_[selectedIndex() + 1])
                     : QString();
}

// Counts shown_, so showEpisodes has to run before seasonChanged is emitted.
QString SeriesDetailController::seasonCountText() const {
    return QString::number(shown_.size()) + u' ' + seasonsWord("episodes");
}

std::optional<Episode> SeriesDetailController::resumeEpisode() const {
    if (!detail_ || !catalog_) return std::nullopt;
    return resumeEpisode(*detail_, series_.seriesId, catalog_->state().userState);
}

QString SeriesDetailController::continueText() const {
    const std::optional<Episode> e = resumeEpisode();
    if (!e) return {};
    // The season goes in first, then the episode: for season 2, episode 5, a text "S{t} E{e}"
    // becomes "S2 E5".
    return replaceFirst(replaceFirst(screen_.t(QStringLiteral("continue_episode")), QStringLiteral("{t}"),
                                     QString::number(e->season)),
                        QStringLiteral("{e}"), QString::number(e->episodeNum));
}

int SeriesDetailController::resumeRow() const {
    const std::optional<Episode> e = resumeEpisode();
    if (!e) return -1;
    for (int i = 0; i < shown_.size(); ++i)
        if (shown_[i].id == e->id) return i;
    return -1;
}

NextPlayback SeriesDetailController::nextPlayback() const {
    if (!shared_) return {};
    // Captures no pointer to this page: the shared detail, a copy of the series and a guarded
    // catalog pointer let the function outlive it. A later reload replaces shared_, while
    // functions already handed out keep the detail they were made with.
    return [detail = shared_, series = series_,
            catalog = catalog_](const VodPlayback& current) -> std::optional<VodPlayback> {
        if (!catalog || !catalog->state().playlist) return std::nullopt;
        return nextAfter(*detail, series, *catalog->state().playlist, catalog->state().userState, current);
    };
}

QCoro::Task<void> SeriesDetailController::_load() {
    if (!catalog_) co_return;
    // The page can be closed while the request is under way, so a guarded pointer to it is taken
    // before waiting.
    QPointer<SeriesDetailController> self(this);
    std::optional<SeriesDetail> fetched;
    QString failure;
    try {
        fetched = co_await catalog_->seriesDetails(series_);
    } catch (...) {
        // The message alone, as every other screen shows it (never the exception's type).
        failure = CatalogCubit::readableError(std::current_exception());
    }
    // Must come before any member is touched, after success and failure alike.
    if (!self) co_return;
    if (fetched) {
        // detail_ has to be set before resumeEpisode below, which reads it, and seasonNumbers_
        // before the season is chosen from it.
        detail_ = std::move(fetched);
        shared_ = std::make_shared<const SeriesDetail>(*detail_);
        seasonNumbers_ = detail_->seasons();
        // Open where the user left off: the season of the episode to continue, else the first one.
        const std::optional<Episode> resume = resumeEpisode();
        if (resume && seasonNumbers_.contains(resume->season))
            season_ = resume->season;
        else if (!seasonNumbers_.isEmpty())
            season_ = seasonNumbers_.first();
        else
            season_.reset();
        error_.reset();
        showInfo();
        showSeasons();
        showEpisodes();
    } else {
        // detail_ and the chosen season are left alone, so a failed retry keeps what an earlier
        // load brought.
        error_ = failure;
    }
    // The signals follow once all fields and models are in place, because their handlers read them
    // at once.
    loading_ = false;
    emit loadChanged();
    emit seasonChanged();
    emit stateChanged();
    emit loaded();
}

void SeriesDetailController::showInfo() {
    QList<QVariantList> rows;
    if (detail_) {
        const Series& s = detail_->series;
        const auto block = [&](const char* key, const std::optional<QString>& value) {
            // Missing or blank fields get no row; the trimming is only for this test, and the
            // value is shown as it came.
            if (value && !value->trimmed().isEmpty())
                rows.append({screen_.t(QString::fromLatin1(key)), *value});
        };
        block("genre", s.genre);
        block("director", s.director);
        block("cast", s.cast);
        block("release_date", s.releaseDate);
    }
    info_.setRows(std::move(rows));
}

void SeriesDetailController::showSeasons() {
    QList<QVariantList> rows;
    if (detail_)
        for (int number : seasonNumbers_)
            rows.append(
                {number, screen_.t(QStringLiteral("season")) + u' ' + QString::number(number),
                 QString::number(detail_->episodesOf(number).size()) + u' ' + seasonsWord("episodes")});
    seasons_.setRows(std::move(rows));
}

void SeriesDetailController::showEpisodes() {
    // Replaced together with the rows below, so that row i of the model remains shown_[i] for play
    // and resumeRow.
    shown_ = detail_ && season_ ? detail_->episodesOf(*season_) : QList<Episode>{};
    // Stands in for the user state when the catalog is gone: the episodes are still listed,
    // without progress or watched marks.
    const PlaylistState empty;
    const PlaylistState& state = catalog_ ? catalog_->state().userState : empty;
    QList<QVariantList> rows;
    rows.reserve(shown_.size());
    for (const Episode& e : shown_) {
        const QString title =
            e.hasRealTitle() ? QString::number(e.episodeNum) + QStringLiteral(". ") + e.title
                             : screen_.t(QStringLiteral("episode")) + u' ' + QString::number(e.episodeNum);
        const WatchMark* mark = state.marks.find(WatchMark::episodeKey(e.id));
        // -1 means there is nothing to continue, which sets it apart from a real progress of 0.
        const double progress = mark && mark->isResumable() ? mark->progress() : -1.0;
        const QString image = e.image && !e.image->isEmpty() ? *e.image : series_.cover;
        rows.append({title, e.plot.value_or(QString()).trimmed(), image, progress,
                     state.watchedEpisodes.contains(e.id)});
    }
    episodes_.setRows(std::move(rows));
}

void SeriesDetailController::selectSeason(int number) {
    // An unknown season or the one already chosen changes nothing and emits nothing.
    if (!seasonNumbers_.contains(number) || season_ == number) return;
    season_ = number;
    showEpisodes();
    emit seasonChanged();
    // resumeRow depends on the chosen season but is announced by stateChanged, so seasonChanged
    // alone would leave it stale.
    emit stateChanged();
}

void SeriesDetailController::selectSeasonAt(int index) {
    if (index >= 0 && index < seasonNumbers_.size()) selectSeason(seasonNumbers_[index]);
}

// With three seasons and the last chosen, index 2 plus 1 gives 3, which selectSeasonAt ignores.
void SeriesDetailController::step(int delta) {
    const int i = selectedIndex();
    if (i < 0) return;
    selectSeasonAt(i + delta);
}

void SeriesDetailController::play(int row) {
    if (row >= 0 && row < shown_.size()) _play(shown_[row]);
}

void SeriesDetailController::continueWatching() {
    if (const std::optional<Episode> e = resumeEpisode()) _play(*e);
}

void SeriesDetailController::_play(const Episode& episode) {
    // Without an open playlist there is nothing to play from; the click is ignored.
    if (!catalog_ || !catalog_->state().playlist) return;
    // Built before touchSeries: episode may be an element of shown_, which showEpisodes replaces
    // if that call makes the catalog announce a change.
    VodPlayback playback = playbackFor(*catalog_->state().playlist, series_, episode,
                                       catalog_->markFor(WatchMark::episodeKey(episode.id)));
    catalog_->touchSeries(series_.seriesId);
    screen_.navigator().push(VodPlayerPage{std::move(playback), nextPlayback()});
}

void SeriesDetailController::toggleFavorite() {
    // Nothing is emitted here; the view reads favorite again when the catalog's stateChanged is
    // passed on by the constructor's connection.
    if (catalog_) catalog_->toggleFavoriteSeries(series_.seriesId);
}

} // namespace orbanix::ui
