/*
 * Keeps the live section's rail, channel list, selection and guide panel in step with the catalog,
 * settings, adult lock and language. Changes there, or in the query, sort or category, lead to
 * refresh(), which rebuilds the list and lets updateSelection() find the row to show. A new
 * channel in the panel starts guideTimer_, whose timeout loads the guide into guides_; the panel
 * and the rows' on-air titles draw on that cache. Guide loads and the PIN request are coroutines,
 * so they check after waiting that the controller still exists.
 */
#include "channels_controller.h"

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/settings_cubit.h"
#include "browse_format.h"
#include "models/epg.h"

#include <algorithm>

namespace orbanix::ui {

ChannelsController::ChannelsController(Dependencies deps, QObject* parent)
    : QObject(parent)
    , catalog_(&deps.catalog)
    , settings_(&deps.settings)
    , adultGate_(&deps.adultGate)
    , screen_(deps.screen)
    , unlockAdult_(std::move(deps.unlockAdult))
    , guide_({"time", "title", "live", "progress"}) {
    // Reads the cache and sends no request: a channel whose guide has not been fetched, or with
    // nothing on right now, gives an empty title.
    rows_.setNowTitle([this](const Channel& c) {
        const auto it = guides_.constFind(c.streamId);
        if (it == guides_.cend()) return QString();
        const std::optional<EpgEntry> live = (*it)->current(screen_.now());
        return live ? live->title : QString();
    });
    // Starting a running timer begins the wait again: selections at 0, 100 and 200 ms lead to one
    // load, at 550 ms, for the last channel.
    guideTimer_.setSingleShot(true);
    guideTimer_.setInterval(kGuideDelay);
    connect(&guideTimer_, &QTimer::timeout, this, &ChannelsController::loadGuide);
    clockTimer_.setInterval(deps.clockTick);
    connect(&clockTimer_, &QTimer::timeout, this, &ChannelsController::redrawGuide);
    clockTimer_.start();
    // The clock format changes the guide's time texts, which refresh() leaves alone while the
    // shown channel stays, so settings are connected to both slots.
    connect(settings_, &SettingsCubit::stateChanged, this, &ChannelsController::redrawGuide);
    connect(catalog_, &CatalogCubit::stateChanged, this, &ChannelsController::refresh);
    connect(settings_, &SettingsCubit::stateChanged, this, &ChannelsController::refresh);
    connect(adultGate_, &AdultGateCubit::stateChanged, this, &ChannelsController::refresh);
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, &ChannelsController::refresh);
    refresh();
}

ChannelsController::~ChannelsController() = default;

void ChannelsController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit queryChanged();
    refresh();
}

const QList<ContentSort>& ChannelsController::sorts() {
    static const QList<ContentSort> offered{ContentSort::number, ContentSort::nameAsc, ContentSort::nameDesc,
                                            ContentSort::added};
    return offered;
}

QVariantList ChannelsController::sortChoices() const {
    return sortChoiceList(sorts());
}

void ChannelsController::setSort(int sort) {
    // The number can come from QML, so one that is not among the offered sorts is dropped before
    // it is used in a query.
    if (sort == int(sort_) || !sorts().contains(ContentSort(sort))) return;
    sort_ = ContentSort(sort);
    emit sortChanged();
    refresh();
}

QString ChannelsController::countText() const {
    return QString::number(rows_.count()) + u' ' + screen_.t(QStringLiteral("channels")).toLower();
}

const Channel* ChannelsController::selectedChannel() const {
    // refresh() sends listChanged before updateSelection() runs, so selectedRow_ can lie past the
    // end of a shorter list for a moment; the range check gives nullptr then. Use the pointer at
    // once, as the list it came from can be replaced.
    return selectedRow_ >= 0 && selectedRow_ < rows_.count() ? &rows_.channels()[selectedRow_] : nullptr;
}

QString ChannelsController::selectedName() const {
    const Channel* c = selectedChannel();
    return c ? c->name : QString();
}

QString ChannelsController::selectedLogo() const {
    const Channel* c = selectedChannel();
    return c ? c->streamIcon : QString();
}

QString ChannelsController::selectedId() const {
    return shownId_;
}

bool ChannelsController::selectedHasCatchup() const {
    const Channel* c = selectedChannel();
    return c && c->tvArchive && c->tvArchiveDuration > 0;
}

bool ChannelsController::looksAdult(const QString& categoryId) const {
    // Searches railCategories_, which must therefore be up to date before the call. Synthetic
    // categories and unknown ids count as not adult.
    for (const ContentCategory& c : railCategories_)
        if (c.categoryId == categoryId) return !c.isSynthetic() && c.looksAdult();
    return false;
}

void ChannelsController::refresh() {
    if (!catalog_ || !settings_ || !adultGate_) return;
    const CatalogState& state = catalog_->state();
    const bool blocked = orbanix::adultBlocked(*settings_, *adultGate_);
    QList<ContentCategory> rail = visibleCategories(
        screen_.t(QStringLiteral("all")), *state.catalog, screen_.t(QStringLiteral("favorites")),
        screen_.t(QStringLiteral("recently_watched")), CatalogSection::live, state.userState);
    // An unchanged rail is left alone, so a keystroke in the filter does not rebuild it.
    if (rail != railCategories_) {
        railCategories_ = rail;
        categories_.setCategories(std::move(rail));
    }
    // A category the new catalog no longer has (or just hid, or an adult one locked again) lists nothing:
    // back to every channel.
    const bool known = std::any_of(railCategories_.cbegin(), railCategories_.cend(),
                                   [&](const ContentCategory& c) { return c.categoryId == category_; });
    if (!known || (blocked && looksAdult(category_))) {
        category_ = QStringLiteral("__all__");
        emit categoryChanged();
    }
    blocked_ = blocked;
    categories_.setAdultBlocked(blocked);
    rows_.setChannels(queryChannels(blocked_, *state.index, category_, query_, sort_, state.userState),
                      state.userState);
    emit listChanged();
    // Comes last, as it looks up rows in the list just set.
    updateSelection();
}

void ChannelsController::updateSelection() {
    // The first rule that finds a row wins: this category's pick, the last pick anywhere, row 0,
    // or -1 for an empty list. After picking 7 in category A and 9 in B, returning to A shows 7,
    // while a category without a pick shows 9 if it lists it.
    int row = rows_.rowOf(picks_.value(category_));
    if (row < 0) row = rows_.rowOf(lastPick_);
    if (row < 0 && rows_.count() > 0) row = 0;
    const QString id = row >= 0 ? rows_.channels()[row].streamId : QString();
    // The list marks its row even when the row and its channel stay (a change that put the row back).
    rows_.setSelectedRow(row);
    if (row == selectedRow_ && id == shownId_) return;
    selectedRow_ = row;
    // A new sort can move the row while the channel stays; the panel's guide and the timer are
    // then left as they are.
    if (id != shownId_) {
        shownId_ = id;
        // A fresh panel for another channel: what is already known at once, the guide once the
        // selection rests.
        const auto known = guides_.constFind(id);
        if (known != guides_.cend()) {
            showGuide(**known);
        } else {
            guide_.setRows({});
        }
        // A cached guide is shown without the loading state, but the timer still runs, so the
        // catalog is asked again.
        guideLoading_ = !id.isEmpty() && known == guides_.cend();
        emit guideChanged();
        if (id.isEmpty())
            guideTimer_.stop();
        else
            guideTimer_.start();
    }
    emit selectionChanged();
}

void ChannelsController::loadGuide() {
    if (const Channel* c = selectedChannel()) _loadGuide(*c);
}

// The channel is taken by value because the list may be replaced while the coroutine waits, and a
// reference into it could dangle.
QCoro::Task<void> ChannelsController::_loadGuide(Channel channel) {
    if (!catalog_) co_return;
    QPointer<ChannelsController> self(this);
    const ChannelGuide guide = co_await catalog_->guide(channel);
    // The controller may have been destroyed during the wait, so this check precedes any use of a
    // member.
    if (!self) co_return;
    guides_.insert(channel.streamId, std::make_shared<const ChannelGuide>(guide));
    // Follows the insert, since the rows' title callback reads guides_.
    rows_.guideArrived(channel.streamId);
    // A guide for a channel no longer shown only feeds the rows.
    if (channel.streamId != shownId_) co_return;
    showGuide(guide);
    guideLoading_ = false;
    emit guideChanged();
}

void ChannelsController::redrawGuide() {
    if (const auto known = guides_.constFind(shownId_); known != guides_.cend()) showGuide(**known);
    rows_.clockMoved();
}

void ChannelsController::showGuide(const ChannelGuide& guide) {
    const QDateTime at = screen_.now();
    const bool h12 = settings_ && settings_->state().clockFormat == ClockFormat::h12;
    const QLocale locale = screen_.locale();
    QList<QVariantList> rows;
    // The values follow the column names given to guide_ in the constructor. Past programmes do
    // not count towards the limit: of 20 entries with the first 3 over, entries 4 to 17 are shown.
    for (const EpgEntry& e : guide.entries) {
        if (e.isPast(at)) continue;
        rows.append({formatTime(e.start, h12, locale), e.title, e.isLive(at), e.progress(at)});
        if (rows.size() == kGuideRows) break;
    }
    guide_.setRows(std::move(rows));
}

QCoro::Task<void> ChannelsController::_selectCategory(QString categoryId) {
    if (categoryId == category_) co_return;
    if (blocked_ && looksAdult(categoryId)) {
        QPointer<ChannelsController> self(this);
        // Both branches give a task, so one co_await serves the PIN request and the refusal.
        QCoro::Task<bool> ask = unlockAdult_ ? unlockAdult_() : refuseAdult();
        const bool unlocked = co_await std::move(ask);
        if (!self || !unlocked) co_return;
        // The unlock may not have reached this view's holders (or a later lock came first).
        if (settings_ && adultGate_ && orbanix::adultBlocked(*settings_, *adultGate_)) co_return;
    }
    // refresh() checks the id against the rail, so an unknown one ends up as "__all__".
    category_ = categoryId;
    emit categoryChanged();
    refresh();
}

QCoro::Task<bool> ChannelsController::refuseAdult() {
    // QCoro tasks start running when called, so the message is out before the caller awaits the
    // answer.
    screen_.say(screen_.t(QStringLiteral("adult_locked")));
    co_return false;
}

void ChannelsController::pick(int row) {
    if (row < 0 || row >= rows_.count()) return;
    const QString id = rows_.channels()[row].streamId;
    picks_.insert(category_, id);
    lastPick_ = id;
    updateSelection();
}

void ChannelsController::play(int row) {
    if (row < 0 || row >= rows_.count()) return;
    // Makes the played channel the remembered one. Picking does not alter the list, so row still
    // fits the list handed to the player.
    pick(row);
    screen_.navigator().push(LivePlayerPage{rows_.channels(), row});
}

void ChannelsController::toggleFavorite(int row) {
    if (!catalog_ || row < 0 || row >= rows_.count()) return;
    // The row's mark is not touched here; it follows through refresh() when the catalog reports a
    // new state.
    catalog_->toggleFavoriteChannel(rows_.channels()[row].streamId);
}

void ChannelsController::openCatchup() {
    const Channel* c = selectedChannel();
    if (!c || !selectedHasCatchup()) return;
    screen_.navigator().push(CatchupPage{*c});
}

} // namespace orbanix::ui
