/*
 * Drives a poster section from three inputs, the category, the sort and the typed filter, which
 * all end in refresh(). That rebuilds the rail from the catalog state, drops a category that may
 * no longer be shown, lets the subclass fill the poster model through show(), and then announces
 * the list. Locked adult categories go through a coroutine that waits for the unlock before the
 * selection changes. The movie subclass adds its query and opens the detail page of a listed row.
 */
#include "movies_controller.h"

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/settings_cubit.h"

#include <algorithm>

namespace orbanix::ui {

PosterSectionController::PosterSectionController(CatalogSection section, Dependencies deps, QObject* parent)
    : QObject(parent)
    , catalog_(&deps.catalog)
    , settings_(&deps.settings)
    , adultGate_(&deps.adultGate)
    , screen_(deps.screen)
    , section_(section)
    , unlockAdult_(std::move(deps.unlockAdult)) {
    // Four sources feed the same full refresh, since the rail's labels, the lock and the list can
    // each change with them. Nothing is drawn yet: show() is pure virtual here, so the subclass
    // constructor makes the first refresh() call.
    connect(catalog_, &CatalogCubit::stateChanged, this, &PosterSectionController::refresh);
    connect(settings_, &SettingsCubit::stateChanged, this, &PosterSectionController::refresh);
    connect(adultGate_, &AdultGateCubit::stateChanged, this, &PosterSectionController::refresh);
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, &PosterSectionController::refresh);
}

void PosterSectionController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit queryChanged();
    refresh();
}

const QList<ContentSort>& PosterSectionController::sorts() {
    static const QList<ContentSort> offered{ContentSort::added, ContentSort::nameAsc, ContentSort::nameDesc,
                                            ContentSort::rating};
    return offered;
}

QVariantList PosterSectionController::sortChoices() const {
    return sortChoiceList(sorts());
}

void PosterSectionController::setSort(int sort) {
    // The number comes from QML, so a value outside sorts() is dropped before it can reach the
    // query.
    if (sort == int(sort_) || !sorts().contains(ContentSort(sort))) return;
    sort_ = ContentSort(sort);
    emit sortChanged();
    refresh();
}

QString PosterSectionController::countText() const {
    const QString noun =
        screen_.t(section_ == CatalogSection::movies ? QStringLiteral("movies") : QStringLiteral("series"));
    // Counts what the poster model holds, so it is right only after show() has run; 12 posters
    // with the noun "Movies" read "12 movies".
    return QString::number(posters_.count()) + u' ' + noun.toLower();
}

// The id is taken by value because the coroutine may outlive the caller's string while it waits
// for the unlock.
QCoro::Task<void> PosterSectionController::_selectCategory(QString categoryId) {
    if (categoryId == category_) co_return;
    const auto it = std::find_if(railCategories_.cbegin(), railCategories_.cend(),
                                 [&](const ContentCategory& c) { return c.categoryId == categoryId; });
    // An id that is not on the current rail is ignored and the selection stays.
    if (it == railCategories_.cend()) co_return;
    const bool blocked = settings_ && adultGate_ && orbanix::adultBlocked(*settings_, *adultGate_);
    if (blocked && !it->isSynthetic() && it->looksAdult()) {
        if (!unlockAdult_) {
            screen_.say(screen_.t(QStringLiteral("adult_locked")));
            co_return;
        }
        // The controller can be destroyed while the unlock is pending, so this guard is checked
        // before any member is touched again. The iterator is not used after the wait either, as a
        // refresh may have replaced the rail meanwhile.
        QPointer<PosterSectionController> self(this);
        const bool unlocked = co_await unlockAdult_();
        if (!self || !unlocked) co_return;
        // The unlock may not have reached this view's holders (or a later lock came first).
        if (settings_ && adultGate_ && orbanix::adultBlocked(*settings_, *adultGate_)) co_return;
    }
    category_ = categoryId;
    emit categoryChanged();
    // If the category left the rail during the wait, this refresh falls back to "__all__".
    refresh();
}

void PosterSectionController::refresh() {
    if (!catalog_ || !settings_ || !adultGate_) return;
    const CatalogState& state = catalog_->state();
    const bool blocked = orbanix::adultBlocked(*settings_, *adultGate_);
    QList<ContentCategory> rail = visibleCategories(
        screen_.t(QStringLiteral("all")), *state.catalog, screen_.t(QStringLiteral("favorites")),
        screen_.t(QStringLiteral("recently_watched")), section_, state.userState);
    // An unchanged rail is not handed to the model again, so a progress save does not rebuild it.
    if (rail != railCategories_) {
        railCategories_ = rail;
        categories_.setCategories(std::move(rail));
    }
    // A category the catalog no longer has (or just hid, or an adult one locked again) lists nothing:
    // back to every item.
    const auto it = std::find_if(railCategories_.cbegin(), railCategories_.cend(),
                                 [&](const ContentCategory& c) { return c.categoryId == category_; });
    if (it == railCategories_.cend() || (blocked && !it->isSynthetic() && it->looksAdult())) {
        category_ = QStringLiteral("__all__");
        emit categoryChanged();
    }
    blocked_ = blocked;
    categories_.setAdultBlocked(blocked);
    // Runs after the category is settled, because show() queries with category_; listChanged comes
    // last so that countText and adultBlocked are read with their new values.
    show(blocked);
    emit listChanged();
}

MoviesController::MoviesController(Dependencies deps, QObject* parent)
    : PosterSectionController(CatalogSection::movies, deps, parent) {
    refresh();
}

const MovieList& MoviesController::listed() const {
    // A lasting empty list, so the returned reference stays valid when the model holds no movies.
    static const MovieList none;
    const MovieList* list = posters_.movies();
    return list ? *list : none;
}

void MoviesController::show(bool blocked) {
    const CatalogState& state = catalog_->state();
    posters_.setMovies(queryMovies(blocked, *state.index, category_, sort_, state.userState, query_),
                       state.userState, true);
}

void MoviesController::open(int row) {
    const MovieList& list = listed();
    if (row < 0 || row >= list.size()) return;
    screen_.navigator().push(MovieDetailPage{list[row]});
}

} // namespace orbanix::ui
