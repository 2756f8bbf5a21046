/*
 * Turns the search state into one flat list, a header for each section followed by its hits, and
 * opens the hit that is picked. Changes in the search, settings, locks, catalog or language all
 * lead to redraw, which filters and groups the hits again. It replaces rows_, listed_ and hitRows_
 * together, because a row's "hit" value is an index into listed_ and hitRows_ holds row numbers.
 * Opening follows that index back to the hit.
 */
#include "search_controller.h"

#include "app/content_lock.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/search_cubit.h"
#include "blocs/settings_cubit.h"

#include <array>

namespace orbanix::ui {

namespace {

// The order of the groups on the page. Hits of a section not named here would not be listed.
constexpr std::array<CatalogSection, 3> kGroupOrder = {CatalogSection::live, CatalogSection::movies,
                                                       CatalogSection::series};

QString sectionIcon(CatalogSection s) {
    switch (s) {
    case CatalogSection::live:
        return QStringLiteral("live_tv");
    case CatalogSection::movies:
        return QStringLiteral("movie");
    case CatalogSection::series:
        return QStringLiteral("video_library");
    }
    return {};
}

// These are translation keys, not icon names, although the two coincide for live channels.
QString sectionKey(CatalogSection s) {
    switch (s) {
    case CatalogSection::live:
        return QStringLiteral("live_tv");
    case CatalogSection::movies:
        return QStringLiteral("movies");
    case CatalogSection::series:
        return QStringLiteral("series");
    }
    return {};
}

// redraw fills the rows by position in this order, while hitOfRow reads "hit" by name.
const QList<QByteArray> kRoles = {"header", "section", "icon",         "label", "count", "title",
                                  "image",  "cover",   "playlistName", "hit",   "name"};

} // namespace

SearchController::SearchController(Dependencies deps, QObject* parent)
    : QObject(parent)
    , search_(&deps.search)
    , catalog_(&deps.catalog)
    , settings_(&deps.settings)
    , adultGate_(&deps.adultGate)
    , screen_(deps.screen)
    , opener_(deps.opener)
    , lock_(deps.lock)
    , rows_(kRoles) {
    // The lock is optional; without one, redraw uses the adult gate alone.
    if (lock_) connect(lock_, &ContentLock::changed, this, &SearchController::redraw);
    // Locking, unlocking, a channel lock or a new language apply to the hits already found.
    connect(search_, &SearchCubit::stateChanged, this, &SearchController::redraw);
    connect(settings_, &SettingsCubit::stateChanged, this, &SearchController::redraw);
    connect(adultGate_, &AdultGateCubit::stateChanged, this, &SearchController::redraw);
    connect(catalog_, &CatalogCubit::stateChanged, this, &SearchController::redraw);
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, &SearchController::redraw);
    redraw();
}

QString SearchController::query() const {
    return search_ ? search_->state().query : QString();
}
bool SearchController::global() const {
    return search_ && search_->state().global;
}
bool SearchController::searching() const {
    return search_ && search_->state().searching;
}

void SearchController::setQuery(const QString& text) {
    // Unchanged text is dropped, so a field that writes back the value it has just shown starts no
    // new search.
    if (search_ && text != search_->state().query) search_->setQuery(text);
}

void SearchController::setGlobal(bool global) {
    if (search_ && global != search_->state().global) search_->toggleGlobal(global);
}

void SearchController::clear() {
    if (search_) search_->clear();
}

// Two live hits and one movie give five rows: a header at 0, hits at 1 and 2, a header at 3 and a
// hit at 4. hitRows_ is then 1, 2, 4 and the hit values are 0, 1, 2.
void SearchController::redraw() {
    if (!search_ || !catalog_ || !settings_ || !adultGate_) return;
    const SearchState& state = search_->state();
    const bool blocked = adultBlocked(*settings_, *adultGate_);
    // Hits the lock hides (adult ones and channels locked in their own playlist while blocked, any hit of a
    // playlist locked by its PIN) are neither listed nor counted.
    const auto hidden = [&](const SearchHit& h) {
        // When there is a lock, its answer is final and the adult rule below is not consulted.
        if (lock_) return lock_->hidesHit(h);
        return blocked && (h.adult || h.locked);
    };

    QList<SearchHit> listed;
    QList<QVariantList> rows;
    QList<int> hitRows;
    if (state.hasQuery()) {
        for (CatalogSection section : kGroupOrder) {
            QList<SearchHit> group;
            for (const SearchHit& h : state.hits)
                if (h.section == section && !hidden(h)) group.append(h);
            if (group.isEmpty()) continue;
            const QString label = screen_.t(sectionKey(section)).toUpper();
            // The -1 in the hit column marks a header, which hitOfRow reports as no hit, so it can
            // be neither current nor opened.
            rows.append(QVariantList{true, int(section), sectionIcon(section), label, int(group.size()),
                                     QString(), QString(), false, QString(), -1,
                                     label + QStringLiteral(" ") + QString::number(group.size())});
            for (const SearchHit& h : group) {
                const QString playlistName = state.global ? h.playlistName : QString();
                // Taken before the append, so it is the number of the row about to be added;
                // listed.size() below works the same way.
                hitRows.append(int(rows.size()));
                rows.append(QVariantList{
                    false, int(section), sectionIcon(section), QString(), 0, h.title, h.image,
                    section != CatalogSection::live, playlistName, int(listed.size()),
                    playlistName.isEmpty() ? h.title : h.title + QStringLiteral(", ") + playlistName});
                listed.append(h);
            }
        }
    }

    // Hits already found are shown even while the search goes on. If all of them are hidden, the
    // page reads as having no results once the search ends.
    Body body = Body::Results;
    if (!state.hasQuery())
        body = Body::Prompt;
    else if (listed.isEmpty())
        body = state.searching ? Body::Searching : Body::NoResults;

    // Compared before listed_ is overwritten. The same hits give the same row layout, so a change
    // of language, for example, keeps the current row; other hits move it to the first one, or to
    // -1 when there are none.
    const bool sameHits = listed == listed_;
    listed_ = std::move(listed);
    hitRows_ = std::move(hitRows);
    body_ = body;
    rows_.setRows(std::move(rows));
    if (!sameHits || currentRow_ >= rows_.count()) {
        currentRow_ = hitRows_.isEmpty() ? -1 : hitRows_.first();
        emit currentRowChanged();
    }
    emit stateChanged();
}

int SearchController::hitOfRow(int row) const {
    if (row < 0 || row >= rows_.count()) return -1;
    return rows_.value(row, "hit").toInt();
}

void SearchController::moveCurrent(int steps) {
    if (hitRows_.isEmpty()) return;
    // Steps count hits, not rows, so headers are skipped: with hits at 1, 2 and 4, one step from 2
    // lands on 4, and steps past either end stop there. A current row that is not a hit counts as
    // the first.
    const qsizetype at = std::max<qsizetype>(0, hitRows_.indexOf(currentRow_));
    const qsizetype next = std::clamp<qsizetype>(at + steps, 0, hitRows_.size() - 1);
    setCurrentRow(hitRows_[next]);
}

void SearchController::setCurrentRow(int row) {
    // Headers and rows out of range are refused, so the current row stays on a hit.
    if (row == currentRow_ || hitOfRow(row) < 0) return;
    currentRow_ = row;
    emit currentRowChanged();
}

// A header, a row out of range or a missing opener gives noRecord. Two of the outcomes also
// produce a message here; the rest are only returned.
QCoro::Task<HitOpenOutcome> SearchController::_open(int row) {
    const int hit = hitOfRow(row);
    if (hit < 0 || !opener_) co_return HitOpenOutcome::noRecord;
    setCurrentRow(row);
    QPointer<SearchController> self(this);
    const HitOpenOutcome outcome = co_await opener_->open(listed_[hit]);
    // This view is usually gone by the time another playlist's page opens; then there is nobody to tell.
    if (!self) co_return outcome;
    if (outcome == HitOpenOutcome::protectedPlaylist)
        screen_.say(screen_.t(QStringLiteral("playlist_protected")));
    if (outcome == HitOpenOutcome::switchFailed) screen_.say(screen_.t(QStringLiteral("update_failed")));
    co_return outcome;
}

} // namespace orbanix::ui
