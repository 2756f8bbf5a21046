/*
 * Backs a movie's page, starting from the listed movie and replacing it with the fetched details
 * when they arrive. Watch progress and the favourite flag are not stored here: they are read from
 * the catalog on each call, and progressChanged tells the view to read them again. Playing builds
 * a playback from the current playlist and the mark, then pushes the player page. Trailer values
 * are checked and turned into a web address before they are opened.
 */
#include "movies_detail_controller.h"

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"

#include <QUrlQuery>

namespace orbanix::ui {

namespace {

bool isWebAddress(const QUrl& url) {
    // The host check matters because a value such as "http:abc" has a web scheme but leads
    // nowhere.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

MovieDetailController::MovieDetailController(Dependencies deps, Movie movie, QObject* parent)
    : QObject(parent)
    , catalog_(&deps.catalog)
    , screen_(deps.screen)
    , openUrl_(std::move(deps.openUrl))
    , videoSite_(std::move(deps.videoSite))
    , movie_(std::move(movie))
    , details_({"label", "value"}) {
    connect(catalog_, &CatalogCubit::stateChanged, this, &MovieDetailController::progressChanged);
    // The row labels are translated when the rows are built, so a language change rebuilds them.
    // While loading there are no rows yet, and _load() will build them in the new language.
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, [this] {
        if (!loading_) showDetails();
        emit progressChanged();
    });
    _load();
}

QString MovieDetailController::formatRemaining(std::chrono::milliseconds remaining) {
    using namespace std::chrono;
    // Both casts cut off the remainder: 59,999 ms gives "59s" and 119,000 ms gives "1 min".
    if (remaining < minutes(1)) return QString::number(duration_cast<seconds>(remaining).count()) + u's';
    return QString::number(duration_cast<minutes>(remaining).count()) + QStringLiteral(" min");
}

std::optional<QUrl> MovieDetailController::trailerAddress(const QString& value, const QString& videoSite) {
    const QString given = value.trimmed();
    if (given.isEmpty()) return std::nullopt;
    const QUrl asUrl(given, QUrl::StrictMode);
    if (isWebAddress(asUrl)) return asUrl;
    // Anything that names a scheme of its own is an address, and not one we open.
    if (!asUrl.scheme().isEmpty() || given.contains(u':') || given.contains(u'/')) return std::nullopt;
    QUrl watch(videoSite, QUrl::StrictMode);
    if (!isWebAddress(watch)) return std::nullopt;
    // Path, query and fragment of the base address are all replaced, so only its scheme, host and
    // port shape the result.
    watch.setPath(QStringLiteral("/watch"));
    QUrlQuery query;
    // Encoded in full, so an id carrying "&" or "#" cannot add parameters or a fragment.
    query.addQueryItem(QStringLiteral("v"), QString::fromLatin1(QUrl::toPercentEncoding(given)));
    watch.setQuery(query);
    watch.setFragment(QString());
    return watch;
}

// Does not check whether the mark is resumable; the caller decides that and passes fromStart
// accordingly. A mark at 90,000 ms then gives a resumeAt of 90 seconds. The key is the one mark()
// looks up.
VodPlayback MovieDetailController::playbackFor(const Playlist& playlist, const Movie& movie,
                                               const std::optional<WatchMark>& mark, bool fromStart) {
    VodPlayback p;
    p.title = movie.name;
    p.url = playlist.movieStreamUrl(movie.streamId, movie.containerExtension);
    p.key = WatchMark::movieKey(movie.streamId);
    p.poster = movie.streamIcon;
    if (!fromStart && mark) p.resumeAt = std::chrono::milliseconds(mark->positionMs);
    return p;
}

QString MovieDetailController::ratingText() const {
    // A rating of zero or less counts as unrated and gives an empty text; 7.46 is shown as "7.5".
    return movie_.rating > 0 ? QString::number(movie_.rating, 'f', 1) : QString();
}

std::optional<WatchMark> MovieDetailController::mark() const {
    if (!catalog_) return std::nullopt;
    return catalog_->markFor(WatchMark::movieKey(movie_.streamId));
}

bool MovieDetailController::resumable() const {
    const std::optional<WatchMark> m = mark();
    return m && m->isResumable();
}

QString MovieDetailController::resumeText() const {
    const std::optional<WatchMark> m = mark();
    if (!m || !m->isResumable()) return screen_.t(QStringLiteral("play"));
    // A mark without a length (the stream never told one) says nothing about what is left.
    if (m->durationMs <= 0) return screen_.t(QStringLiteral("resume"));
    // With 750,000 ms left, the part after the dot reads "12 min".
    return screen_.t(QStringLiteral("resume")) + QStringLiteral(" · ") + formatRemaining(m->remaining());
}

bool MovieDetailController::watched() const {
    return catalog_ && catalog_->state().userState.watchedMovies.contains(movie_.streamId);
}

bool MovieDetailController::favorite() const {
    return catalog_ && catalog_->isFavoriteMovie(movie_.streamId);
}

QCoro::Task<void> MovieDetailController::_load() {
    if (!catalog_) co_return;
    // The page may be closed during the fetch, so this guard is tested before members are written.
    QPointer<MovieDetailController> self(this);
    // Starts as a copy of the listed movie, so a failed fetch ends in the same steps below with
    // the data unchanged, and loading still finishes.
    Movie detailed = movie_;
    try {
        detailed = co_await catalog_->movieDetails(movie_);
    } catch (...) {
        // The catalog's own data stays on screen.
    }
    if (!self) co_return;
    // The movie, the flag and the rows are all updated before the first signal, so a handler never
    // reads a half-updated page.
    movie_ = std::move(detailed);
    loading_ = false;
    showDetails();
    emit movieChanged();
    emit loadingChanged();
    emit progressChanged();
}

void MovieDetailController::showDetails() {
    QList<QVariantList> rows;
    // Missing or blank values get no row. The key names the translated label, and the calls below
    // set the order of the rows.
    const auto line = [&](const char* key, const std::optional<QString>& value) {
        if (value && !value->trimmed().isEmpty()) rows.append({screen_.t(QString::fromLatin1(key)), *value});
    };
    line("release_date", movie_.releaseDate);
    line("duration", movie_.duration);
    line("genre", movie_.genre);
    line("director", movie_.director);
    line("cast", movie_.cast);
    details_.setRows(std::move(rows));
}

void MovieDetailController::_play(bool fromStart) {
    // Without an open playlist there is no stream address to build, so the request is dropped.
    if (!catalog_ || !catalog_->state().playlist) return;
    const std::optional<WatchMark> m = mark();
    // Only a resumable mark is resumed; an early or finished one starts over.
    const bool start = fromStart || !m || !m->isResumable();
    // A mark that is not resumable is still passed along, but start is then true and its position
    // is ignored.
    VodPlayback playback = playbackFor(*catalog_->state().playlist, movie_, m, start);
    catalog_->touchMovie(movie_.streamId);
    screen_.navigator().push(VodPlayerPage{std::move(playback)});
}

void MovieDetailController::toggleFavorite() {
    if (catalog_) catalog_->toggleFavoriteMovie(movie_.streamId);
}

void MovieDetailController::openTrailer() {
    // An absent trailer is silently ignored, while one that is present but unusable, even a blank
    // one, counts for hasTrailer and so gets a message below.
    if (!movie_.youtubeTrailer) return;
    const std::optional<QUrl> address = trailerAddress(*movie_.youtubeTrailer, videoSite_);
    if (!address) {
        screen_.say(screen_.t(QStringLiteral("no_trailer")));
        return;
    }
    // A launch the system refuses is not reported.
    if (openUrl_) openUrl_(*address);
}

} // namespace orbanix::ui
