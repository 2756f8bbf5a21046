/*
 * Turns the state of the catalog, playlist, settings and adult lock into what the home screen
 * shows: the body with its error text, the top bar, the clock and the overview rows. Each part is
 * kept as last shown and compared with the new state, so its signal goes out only on a real
 * change. A catalog change runs update, which also refreshes the top bar and the overview; the
 * other sources refresh just the parts that depend on them. Clicks are checked against the rows as
 * they stand and end in open, which hands the page to the navigator.
 */
#include "home_controller.h"

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/settings_cubit.h"
#include "build_config.h"
#include "models/catchup_playback.h"

#include <QLocale>
#include <QSet>
#include <QVariantMap>

#include <iterator>

namespace orbanix::ui {

namespace {
const QString kSeparator = QStringLiteral("  ·  ");
}

HomeController::HomeController(Dependencies deps, QObject* parent)
    : QObject(parent)
    , catalog_(&deps.catalog)
    , playlists_(&deps.playlists)
    , settings_(&deps.settings)
    , adultGate_(&deps.adultGate)
    , screen_(deps.screen)
    , sync_([this](const QString& key) { return screen_.t(key); }) {
    connect(catalog_, &CatalogCubit::stateChanged, this, &HomeController::update);
    connect(playlists_, &PlaylistCubit::stateChanged, this, &HomeController::updateTopBar);
    // Settings decide the clock format and also enter into adultBlocked, so the overview is
    // checked as well.
    connect(settings_, &SettingsCubit::stateChanged, this, [this] {
        updateClock();
        updateOverview(false);
    });
    connect(adultGate_, &AdultGateCubit::stateChanged, this, [this] { updateOverview(false); });
    // The kept texts are already translated, so they are made again here; the clock follows
    // because its format uses the screen's locale.
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, [this] {
        sync_.retranslate();
        update();
        updateClock();
    });
    clock_.setInterval(kClockPeriod);
    connect(&clock_, &QTimer::timeout, this, &HomeController::updateClock);
    clock_.start();
    // Fills the first values right away instead of waiting for a signal or the first clock tick.
    update();
    updateClock();
}

HomeController::~HomeController() = default;

// SectionCount is the number of sections and not one of them, so it is refused like a negative
// value.
void HomeController::setSection(int section) {
    if (section < 0 || section >= SectionCount || section == section_) return;
    section_ = section;
    emit sectionChanged();
}

// The table's order is the order of the entries returned. Each carries its own section value, so a
// view must use that and not the position, and labelKey is a translation key, not finished text.
QVariantList HomeController::railEntries() {
    struct Entry {
        Section section;
        const char* labelKey;
        const char* icon;
    };
    // The guide beside Live.
    static constexpr Entry kEntries[] = {
        {Overview, "home", "home"},          {Live, "live_tv", "live_tv"},
        {Guide, "tv_guide", "event_note"},   {Movies, "movies", "movie"},
        {Series, "series", "video_library"}, {Search, "search", "search"},
        {Settings, "settings", "settings"},
    };
    static_assert(std::size(kEntries) == SectionCount, "one rail entry per section");
    QVariantList out;
    for (const Entry& e : kEntries)
        out << QVariantMap{{QStringLiteral("section"), int(e.section)},
                           {QStringLiteral("labelKey"), QString::fromLatin1(e.labelKey)},
                           {QStringLiteral("icon"), QString::fromLatin1(e.icon)}};
    return out;
}

// 14:05 becomes "2:05 PM" in an English locale with the 12-hour format, and "14:05" otherwise.
QString HomeController::formatClock(const QTime& time, bool h12, const QLocale& locale) {
    return locale.toString(time, h12 ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm"));
}

void HomeController::update() {
    if (!catalog_) return;
    const CatalogState& s = catalog_->state();
    // Each status other than ready and failure shows as loading.
    const Body body = s.status == CatalogStatus::ready     ? Body::Ready
                      : s.status == CatalogStatus::failure ? Body::Failure
                                                           : Body::Loading;
    const SyncStatus::Translate t = [this](const QString& key) { return screen_.t(key); };
    // A stall and a cancel are said in the screen's language; other failures as the provider's client
    // worded them.
    const QString error = s.stalledIn   ? SyncStatus::stalledText(*s.stalledIn, t)
                          : s.cancelled ? t(QStringLiteral("sync_cancelled"))
                                        : s.error.value_or(QString());
    if (body != body_ || error != errorText_) {
        body_ = body;
        errorText_ = error;
        emit bodyChanged();
    }
    // Progress is followed only while a sync runs; null lets go of the previous one.
    sync_.follow(s.syncing ? s.sync : nullptr);
    // Called even when the body is unchanged, since the top bar and the overview depend on other
    // parts of the same state and do their own comparing.
    updateTopBar();
    updateOverview(false);
}

void HomeController::updateTopBar() {
    if (!catalog_ || !playlists_) return;
    const CatalogState& s = catalog_->state();
    const std::optional<Playlist> active = playlists_->state().active();
    const QString title =
        active && !active->name.isEmpty() ? active->name : screen_.t(QStringLiteral("app_name"));
    // Without an active playlist nothing counts as expired, and the title falls back to the app's
    // name.
    const bool expired = active && active->isExpired(screen_.now());
    QString counts;
    // The counts stay empty until the catalog is ready; then they read like "120 channels  ·  40
    // movies  ·  12 series".
    if (s.status == CatalogStatus::ready) {
        counts = QString::number(s.catalog->channels.size()) + QLatin1Char(' ') +
                 screen_.t(QStringLiteral("channels")).toLower() + kSeparator +
                 QString::number(s.catalog->movies.size()) + QLatin1Char(' ') +
                 screen_.t(QStringLiteral("movies")).toLower() + kSeparator +
                 QString::number(s.catalog->series.size()) + QLatin1Char(' ') +
                 screen_.t(QStringLiteral("series")).toLower();
    }
    const QString footer = QStringLiteral("Orbanix Player ") + QString::fromUtf8(build::appVersion) +
                           kSeparator + screen_.t(QStringLiteral("app_disclaimer"));
    // A value added to the top bar has to be compared here too, or a change in it alone would not
    // be announced.
    if (title == title_ && expired == expired_ && counts == countsText_ && s.syncing == syncing_ &&
        footer == footerText_)
        return;
    title_ = title;
    expired_ = expired;
    countsText_ = counts;
    syncing_ = s.syncing;
    footerText_ = footer;
    emit topBarChanged();
}

void HomeController::updateClock() {
    const bool h12 = settings_ && settings_->state().clockFormat == ClockFormat::h12;
    const QString text = formatClock(screen_.now().time(), h12, screen_.locale());
    // The text shows no seconds, so ticks within the same minute end here and the view is told
    // once a minute at most.
    if (text == clockText_) return;
    clockText_ = text;
    emit clockChanged();
}

void HomeController::updateOverview(bool force) {
    if (!catalog_ || !settings_ || !adultGate_) return;
    const CatalogState& s = catalog_->state();
    const bool blocked = adultBlocked(*settings_, *adultGate_);
    // Rebuilding walks the catalog, so it is skipped unless the index, the user's state or the
    // lock differs from what was last drawn; force rebuilds regardless.
    if (!force && s.index == shownIndex_ && s.userState == shownState_ && blocked == shownBlocked_) return;
    shownIndex_ = s.index;
    shownState_ = s.userState;
    shownBlocked_ = blocked;

    const IndexedCatalog& index = *s.index;
    const Catalog& catalog = index.catalog();

    // Continue watching: the newest marks, each with its series' cover when the catalog has one.
    // A catch-up mark only while its programme can still be replayed from it.
    QList<WatchMark> marks;
    for (const WatchMark& m : s.userState.resumable()) {
        // Counts the marks kept, not those looked at: with a limit of 3 and the second of five
        // marks skipped, the first, third and fourth are shown.
        if (marks.size() == kResumeLimit) break;
        // Adult titles leave the row while adult content is locked, as they leave every other list.
        if (blocked && adultMark(index, s.userState, m)) continue;
        if (m.kind() == WatchMark::Kind::catchup &&
            (!s.playlist || !catchupResume(*s.playlist, index, s.userState, blocked, m, screen_.now())))
            continue;
        marks.append(m);
    }
    // The series needed are gathered first so that a single pass over the catalog finds all their
    // covers, and no pass is made when no mark belongs to a series.
    QSet<QString> wantedSeries;
    for (const WatchMark& m : marks)
        if (m.seriesId) wantedSeries.insert(*m.seriesId);
    QHash<QString, QString> covers;
    if (!wantedSeries.isEmpty()) {
        // If a series id occurs twice, the first entry with a cover wins.
        for (const orbanix::Series& series : catalog.series)
            if (wantedSeries.contains(series.seriesId) && !series.cover.isEmpty() &&
                !covers.contains(series.seriesId))
                covers.insert(series.seriesId, series.cover);
    }
    QList<ResumeModel::Card> cards;
    cards.reserve(marks.size());
    for (const WatchMark& m : marks) {
        // The poster stored in the mark serves when the catalog has no cover for the series, and
        // for marks without a series.
        const QString cover = m.seriesId && covers.contains(*m.seriesId) ? covers.value(*m.seriesId)
                                                                         : m.poster.value_or(QString());
        cards.append({m, cover});
    }
    resume_.setCards(std::move(cards));
    // The lock is passed to each of the four lists, so a change of it has to rebuild them all
    // together with the resume row.
    recent_.setChannels(orbanix::recentChannels(blocked, index, s.userState));
    favorites_.setChannels(orbanix::favoriteChannels(blocked, index, s.userState));
    movies_.setMovies(recentlyAddedMovies(blocked, index, s.userState), s.userState, false);
    series_.setSeries(recentlyAddedSeries(blocked, index, s.userState), s.userState, false);

    // Read only after all five models are filled, as it asks for their new counts.
    const bool empty = resume_.count() == 0 && recent_.count() == 0 && favorites_.count() == 0 &&
                       movies_.count() == 0 && series_.count() == 0;
    // overviewChanged tells of the overview becoming empty or filled; changes within the rows
    // reach the view through the models.
    if (empty == overviewEmpty_) return;
    overviewEmpty_ = empty;
    emit overviewChanged();
}

QCoro::Task<void> HomeController::_refresh() {
    QPointer<HomeController> self(this);
    if (!catalog_) co_return;
    const bool ok = co_await catalog_->refresh();
    // Both the controller and the catalog may have gone during the wait; self is tested first
    // because catalog_ is a member of the controller.
    if (!self || !catalog_) co_return;
    if (ok) {
        screen_.say(screen_.t(QStringLiteral("catalog_updated")));
        co_return;
    }
    const CatalogState& s = catalog_->state();
    // A cancel is the person's own doing: nothing to report.
    if (s.cancelled) co_return;
    const SyncStatus::Translate t = [this](const QString& key) { return screen_.t(key); };
    if (s.stalledIn) {
        screen_.say(SyncStatus::stalledText(*s.stalledIn, t));
        co_return;
    }
    const std::optional<QString>& error = s.error;
    // The catalog's own message is preferred, with a general one when it is missing or empty.
    screen_.say(error && !error->isEmpty() ? *error : screen_.t(QStringLiteral("update_failed")));
}

// Opens the catalog's current playlist again with the auto-update setting as it is now; without a
// playlist there is nothing to retry.
void HomeController::retry() {
    if (!catalog_ || !settings_) return;
    const std::optional<Playlist>& playlist = catalog_->state().playlist;
    if (!playlist) return;
    catalog_->open(*playlist, settings_->state().autoUpdate, true);
}

// Finds the title behind a resume card again in the present catalog, as the card holds only the
// mark and a cover. A movie opens its detail page, a catch-up programme the player, and a mark
// with a series that series' page. Whatever can't be found falls through to the message at the
// end.
void HomeController::openResume(int index) {
    if (!catalog_ || index < 0 || index >= resume_.count()) return;
    const WatchMark& mark = resume_.cards()[index].mark;
    const Catalog& catalog = *catalog_->state().catalog;
    // The row may have been drawn before the lock came back.
    if (settings_ && adultGate_ && adultBlocked(*settings_, *adultGate_) &&
        adultMark(*catalog_->state().index, catalog_->state().userState, mark)) {
        // Redraws the row under the lock. mark belongs to a card this may replace, so it is not
        // read afterwards.
        updateOverview(false);
        screen_.say(screen_.t(QStringLiteral("adult_locked")));
        return;
    }
    if (mark.kind() == WatchMark::Kind::movie) {
        const QString id = mark.subject();
        for (const Movie& m : catalog.movies) {
            if (m.streamId == id) {
                open(MovieDetailPage{m});
                return;
            }
        }
    } else if (mark.kind() == WatchMark::Kind::catchup) {
        const CatalogState& s = catalog_->state();
        const bool blocked = settings_ && adultGate_ && adultBlocked(*settings_, *adultGate_);
        if (s.playlist) {
            // Asked again at the click, because the programme may have stopped being replayable
            // since the row was drawn.
            if (auto playback =
                    catchupResume(*s.playlist, *s.index, s.userState, blocked, mark, screen_.now())) {
                open(VodPlayerPage{std::move(*playback)});
                return;
            }
        }
    } else if (mark.seriesId) {
        for (const orbanix::Series& s : catalog.series) {
            if (s.seriesId == *mark.seriesId) {
                open(SeriesDetailPage{s});
                return;
            }
        }
    }
    // Reached when the movie or series has left the catalog, the programme can't be replayed, or
    // the mark names no series.
    screen_.say(screen_.t(QStringLiteral("no_information")));
}

// The player receives the whole row along with the position, not just the one channel. An index
// outside the row, such as one from a row that has since shrunk, is ignored.
void HomeController::playChannel(ChannelRow row, int index) {
    const ChannelList& list = row == ChannelRow::Recent ? recent_.channels() : favorites_.channels();
    if (index < 0 || index >= list.size()) return;
    open(LivePlayerPage{list, index});
}

void HomeController::openMovie(int index) {
    // The model may have no list at all, so the pointer is tested before the index; openSeries
    // does the same.
    const MovieList* list = movies_.movies();
    if (!list || index < 0 || index >= list->size()) return;
    open(MovieDetailPage{(*list)[index]});
}

void HomeController::openSeries(int index) {
    const SeriesList* list = series_.series();
    if (!list || index < 0 || index >= list->size()) return;
    open(SeriesDetailPage{(*list)[index]});
}

void HomeController::openPlaylists() {
    open(PlaylistsPage{});
}

void HomeController::open(PageRequest request) {
    // A page the parental lock refuses does not open; the lock says why.
    screen_.navigator().push(std::move(request));
}

} // namespace orbanix::ui
