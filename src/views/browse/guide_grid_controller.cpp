/*
 * Lays the channels' programmes out on a time axis and moves a focus over them. refresh() takes
 * the channel list from the catalog, updateSpan() sets the axis from origin_ to end_, and
 * rebuildCells() makes cells for an area around the screen last reported to setViewport(). Times
 * are held as epoch seconds, while the view works with offsets in seconds from origin_. Guides
 * come from one whole guide if there is one, otherwise from queued requests for the rows on
 * screen. The focus is a row, a programme index (-1 in a row without guide) and anchor_, the time
 * that vertical moves aim for.
 */
#include "guide_grid_controller.h"

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/settings_cubit.h"
#include "browse_format.h"
#include "models/catchup_playback.h"

#include <algorithm>

namespace orbanix::ui {

namespace {

QDateTime localAt(int64_t epochSeconds) {
    return QDateTime::fromSecsSinceEpoch(epochSeconds);
}

} // namespace

GuideGridController::GuideGridController(Dependencies deps, QObject* parent)
    : QObject(parent)
    , catalog_(&deps.catalog)
    , settings_(&deps.settings)
    , adultGate_(&deps.adultGate)
    , screen_(deps.screen)
    , unlockAdult_(std::move(deps.unlockAdult)) {
    // Set before refresh(), which compares with it and could otherwise announce a change of labels
    // at start.
    h12_ = h12();
    clockTimer_.setInterval(deps.clockTick);
    connect(&clockTimer_, &QTimer::timeout, this, &GuideGridController::tick);
    clockTimer_.start();
    connect(catalog_, &CatalogCubit::stateChanged, this, &GuideGridController::refresh);
    connect(settings_, &SettingsCubit::stateChanged, this, &GuideGridController::refresh);
    connect(adultGate_, &AdultGateCubit::stateChanged, this, &GuideGridController::refresh);
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, &GuideGridController::refresh);
    refresh();
}

GuideGridController::~GuideGridController() = default;

void GuideGridController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit queryChanged();
    refresh();
}

const QList<ContentSort>& GuideGridController::sorts() {
    static const QList<ContentSort> offered{ContentSort::number, ContentSort::nameAsc, ContentSort::nameDesc,
                                            ContentSort::added};
    return offered;
}

QVariantList GuideGridController::sortChoices() const {
    return sortChoiceList(sorts());
}

void GuideGridController::setSort(int sort) {
    if (sort == int(sort_) || !sorts().contains(ContentSort(sort))) return;
    sort_ = ContentSort(sort);
    emit sortChanged();
    refresh();
}

QString GuideGridController::countText() const {
    return QString::number(data_.rowCount()) + u' ' + screen_.t(QStringLiteral("channels")).toLower();
}

bool GuideGridController::h12() const {
    return settings_ && settings_->state().clockFormat == ClockFormat::h12;
}

bool GuideGridController::looksAdult(const QString& categoryId) const {
    for (const ContentCategory& c : railCategories_)
        if (c.categoryId == categoryId) return !c.isSynthetic() && c.looksAdult();
    return false;
}

void GuideGridController::refresh() {
    if (!catalog_ || !settings_ || !adultGate_) return;
    const CatalogState& state = catalog_->state();
    const bool blocked = orbanix::adultBlocked(*settings_, *adultGate_);
    QList<ContentCategory> rail = visibleCategories(
        screen_.t(QStringLiteral("all")), *state.catalog, screen_.t(QStringLiteral("favorites")),
        screen_.t(QStringLiteral("recently_watched")), CatalogSection::live, state.userState);
    if (rail != railCategories_) {
        railCategories_ = rail;
        categories_.setCategories(std::move(rail));
    }
    // A category the catalog no longer has (or just hid, or an adult one locked again) lists nothing:
    // back to every channel.
    const bool known = std::any_of(railCategories_.cbegin(), railCategories_.cend(),
                                   [&](const ContentCategory& c) { return c.categoryId == category_; });
    if (!known || (blocked && looksAdult(category_))) {
        category_ = QStringLiteral("__all__");
        emit categoryChanged();
    }
    blocked_ = blocked;
    categories_.setAdultBlocked(blocked);
    ChannelList listed = queryChannels(blocked_, *state.index, category_, query_, sort_, state.userState);
    // data_ and rows_ are given the same list, so a row number means the same channel in both; an
    // equal list leaves both untouched.
    const bool sameList = listed == data_.channels();
    if (!sameList) {
        data_.setChannels(listed);
        rows_.setChannels(std::move(listed));
        emit listChanged();
    }
    const bool clock = h12();
    if (clock != h12_) {
        h12_ = clock;
        // slotLabel() and dayLabel() are calls with arguments and have no change signal of their
        // own; the revision number gives a view something to watch.
        ++labelsRevision_;
        emit labelsChanged();
    }
    const QString playlistId = state.playlist ? state.playlist->id : QString();
    if (playlistId != playlistId_) {
        playlistId_ = playlistId;
        // Stream ids of another playlist can name other channels, so the whole guide, the request
        // times and the queue are dropped. If a read for the old playlist is still running,
        // loadWholeGuide() returns at once and a later tick() starts the new one.
        data_.setWholeGuide(nullptr);
        asked_.clear();
        waiting_.clear();
        wholeAnswered_ = false;
        loadWholeGuide();
    }
    // Goes before the focus, because programmeNear() works with origin_ and end_.
    updateSpan();
    // The focus stays on its channel while it is listed, else on the row where it was.
    int row = -1;
    if (!focusId_.isEmpty())
        for (int i = 0; i < data_.rowCount(); ++i)
            if (data_.channels()[i].streamId == focusId_) {
                row = i;
                break;
            }
    // With the focus on row 12 and a list cut to 5 rows this gives row 4. For an empty list both
    // bounds are -1, and so is the result.
    if (row < 0) row = std::clamp(focusRow_, data_.rowCount() > 0 ? 0 : -1, data_.rowCount() - 1);
    // Zero means that no time has been chosen yet. Later refreshes keep the anchor, so they do not
    // pull the focus back to now.
    if (anchor_ == 0) anchor_ = screen_.now().toSecsSinceEpoch();
    // Called even if the focus stays, since setFocus() also rebuilds the cells for the new list,
    // span or clock format.
    setFocus(row, row >= 0 ? programmeNear(row, anchor_) : -1, false);
    askVisibleGuides();
}

// The axis starts at a local midnight, as many days back as the longest archive among the listed
// channels, up to kMaxArchiveDays. It runs to the end of today, or further if the guides reach
// further. Cell offsets count from origin_, so callers rebuild the cells afterwards, directly or
// through setFocus().
void GuideGridController::updateSpan() {
    const QDateTime now = screen_.now().toLocalTime();
    int days = 0;
    for (const Channel& c : data_.channels())
        if (c.tvArchive && c.tvArchiveDuration > days) days = c.tvArchiveDuration;
    days = std::min(days, kMaxArchiveDays);
    // Counts back in calendar days and converts to seconds last, because a day on which the clocks
    // change is not 86400 seconds long.
    const int64_t origin = now.date().addDays(-days).startOfDay().toSecsSinceEpoch();
    const int64_t endOfToday = now.date().addDays(1).startOfDay().toSecsSinceEpoch();
    int64_t end = std::max(endOfToday, data_.reach());
    end = std::min(end, origin + int64_t(kMaxSpanDays) * 86400);
    // Rounds the length up to whole slots. If a slot were 1800 s, a span of 4000 s would give 5799
    // / 1800 = 3 slots, so 5400 s.
    end = origin + (end - origin + kSlotSeconds - 1) / kSlotSeconds * kSlotSeconds;
    // A tick that moves neither end stops here and does not make the view lay out its axis again.
    if (origin == origin_ && end == end_) return;
    origin_ = origin;
    end_ = end;
    ++labelsRevision_;
    emit spanChanged();
    emit labelsChanged();
    // nowOffset() is measured from origin_, so it changes with the origin even when the clock has
    // not moved.
    emit clockMoved();
}

double GuideGridController::nowOffset() const {
    return double(screen_.now().toSecsSinceEpoch() - origin_);
}

void GuideGridController::tick() {
    // The span goes first, as midnight can move its ends. The cells follow because their phase and
    // replay mark depend on the current time.
    updateSpan();
    emit clockMoved();
    rebuildCells();
    // A guide read again (its age ran out) or whole at last replaces what the grid reads; guides asked
    // one channel at a time are asked again once their age ran out.
    loadWholeGuide();
    askVisibleGuides();
}

QString GuideGridController::slotLabel(int slot) const {
    return formatTime(localAt(origin_ + int64_t(slot) * kSlotSeconds), h12_, screen_.locale());
}

QString GuideGridController::dayLabel(double offset) const {
    return formatDay(localAt(origin_ + int64_t(offset)).date(), screen_.locale());
}

QString GuideGridController::timeRange(int64_t start, int64_t stop) const {
    // The placeholders let a translation put the two times where its grammar wants them.
    QString text = screen_.t(QStringLiteral("guide_time_range"));
    const QLocale locale = screen_.locale();
    return text.replace(QStringLiteral("{start}"), formatTime(localAt(start), h12_, locale))
        .replace(QStringLiteral("{end}"), formatTime(localAt(stop), h12_, locale));
}

// With three archive days, an ended programme that started 71 hours ago can be replayed; one that
// started exactly 72 hours ago cannot.
bool GuideGridController::replayable(const Channel& channel, int64_t start, int64_t stop, int64_t now) const {
    // As the catch-up page lists them: ended, and started within the channel's archive.
    return channel.tvArchive && channel.tvArchiveDuration > 0 && stop <= now &&
           start > now - int64_t(channel.tvArchiveDuration) * 86400;
}

// Takes -1 as the index of a row without guide; other indexes must exist in that row, as they are
// not checked here.
GuideCellsModel::Cell GuideGridController::cellFor(int row, int index, int64_t now) const {
    const Channel& channel = data_.channels()[row];
    GuideCellsModel::Cell cell;
    cell.row = row;
    cell.index = index;
    cell.focused = row == focusRow_ && index == focusIndex_;
    if (index < 0) {
        // A row without guide: the channel's name across it, which plays the channel.
        cell.start = 0;
        cell.length = end_ - origin_;
        cell.title = channel.name;
        cell.phase = GuideCellsModel::Live;
        QString text = screen_.t(QStringLiteral("guide_no_programmes"));
        cell.accessibleName = text.replace(QStringLiteral("{channel}"), channel.name);
        return cell;
    }
    const GridProgramme p = data_.programme(row, index);
    // The box is cut to the span, while the time text keeps the real start and stop. A programme
    // wholly outside the span gets length 0, not a negative one.
    const int64_t from = std::max(p.start, origin_);
    const int64_t to = std::min(p.stop, end_);
    cell.start = from - origin_;
    cell.length = std::max<int64_t>(to - from, 0);
    cell.title = p.title;
    cell.time = timeRange(p.start, p.stop);
    // The stop is exclusive: a programme from 20:00 to 21:00 is live at 20:00 and past at 21:00.
    // activate() draws the same line.
    cell.phase = p.stop <= now    ? GuideCellsModel::Past
                 : p.start <= now ? GuideCellsModel::Live
                                  : GuideCellsModel::Future;
    cell.replay = replayable(channel, p.start, p.stop, now);
    cell.accessibleName = p.title + QStringLiteral(", ") + cell.time + QStringLiteral(", ") + channel.name;
    return cell;
}

void GuideGridController::rebuildCells() {
    const int rows = data_.rowCount();
    if (!viewKnown_ || rows == 0) {
        // With -1 here the inside test in setViewport() fails, as viewRows_ is at least 1, so the
        // next viewport report tries to build the cells again.
        areaLast_ = -1;
        cells_.setCells({});
        return;
    }
    areaFirst_ = std::max(0, viewFirst_ - kRowMargin);
    areaLast_ = std::min(rows - 1, viewFirst_ + viewRows_ + kRowMargin);
    areaFrom_ = std::max(origin_, viewFrom_ - kTimeMargin);
    areaTo_ = std::min(end_, viewTo_ + kTimeMargin);
    const int64_t now = screen_.now().toSecsSinceEpoch();
    QList<GuideCellsModel::Cell> cells;
    for (int row = areaFirst_; row <= areaLast_; ++row) {
        const int n = data_.count(row);
        if (n == 0) {
            cells.append(cellFor(row, -1, now));
            continue;
        }
        // Starts at the first programme ending after the left edge, so one that began earlier but
        // reaches into the area is included. The break below relies on programmes being ordered by
        // start.
        for (int i = data_.firstEndingAfter(row, std::max(areaFrom_, origin_)); i < n; ++i) {
            if (data_.start(row, i) >= areaTo_) break;
            cells.append(cellFor(row, i, now));
        }
        // The focused programme exists while its row does, even when it lies outside the area.
        if (row == focusRow_ && focusIndex_ >= 0 &&
            std::none_of(cells.cbegin(), cells.cend(), [&](const GuideCellsModel::Cell& c) {
                return c.row == row && c.index == focusIndex_;
            }))
            cells.append(cellFor(row, focusIndex_, now));
    }
    cells_.setCells(std::move(cells));
}

void GuideGridController::setViewport(int firstRow, int rowCount, double from, double to) {
    viewFirst_ = std::max(0, firstRow);
    viewRows_ = std::max(1, rowCount);
    // Stored as epoch seconds, so the range still means the same hours after updateSpan() moves
    // origin_.
    viewFrom_ = origin_ + int64_t(from);
    viewTo_ = origin_ + int64_t(to);
    // Read before the flag is set: on the first report there is no area yet to be inside of.
    const bool wasKnown = viewKnown_;
    viewKnown_ = true;
    // The cells stay while the screen is inside the area made around it, a margin to spare.
    const bool inside =
        wasKnown && viewFirst_ >= areaFirst_ && viewFirst_ + viewRows_ <= areaLast_ + 1 &&
        (viewFirst_ - areaFirst_ >= kRowMargin / 2 || areaFirst_ == 0) &&
        (areaLast_ - (viewFirst_ + viewRows_) >= kRowMargin / 2 - 1 || areaLast_ == data_.rowCount() - 1) &&
        viewFrom_ >= areaFrom_ && viewTo_ <= areaTo_ &&
        (viewFrom_ - areaFrom_ >= kTimeMargin / 2 || areaFrom_ == origin_) &&
        (areaTo_ - viewTo_ >= kTimeMargin / 2 || areaTo_ == end_);
    // Small scrolls reuse the cells. With a row margin of 8, a screen of 10 rows from row 20 in a
    // long list gets cells for rows 12 to 38. Scrolling down to row 25 leaves 38 - 35 = 3 rows,
    // which is enough; row 26 leaves 2 and causes a rebuild. At the ends of the list or span no
    // spare margin is asked for.
    if (!inside) rebuildCells();
    // Also needed when the cells stay, because rows scrolled in from the margin may not have a
    // guide yet.
    askVisibleGuides();
}

// Gives the programme running at t, else the next one, else the row's last. With programmes at
// 10:00-11:00 and 12:00-13:00, both 11:30 and 14:00 give the second. A row without guide gives -1.
int GuideGridController::programmeNear(int row, int64_t t) const {
    const int n = data_.count(row);
    if (n == 0) return -1;
    int i = data_.firstEndingAfter(row, t);
    if (i >= n) i = n - 1;
    // Only programmes inside the span can hold the focus.
    while (i > 0 && data_.start(row, i) >= end_)
        --i;
    while (i < n - 1 && data_.stop(row, i) <= origin_)
        ++i;
    return i;
}

// Leaves anchor_ alone, so a caller that means to move in time sets it first. The cells are
// rebuilt even for an unchanged focus, which refresh() and the guide loads rely on.
void GuideGridController::setFocus(int row, int index, bool byKey) {
    const QString id = row >= 0 && row < data_.rowCount() ? data_.channels()[row].streamId : QString();
    // The id is compared as well: after a new sort the same row and index can belong to another
    // channel.
    const bool changed = row != focusRow_ || index != focusIndex_ || id != focusId_;
    focusRow_ = row;
    focusIndex_ = index;
    focusId_ = id;
    rebuildCells();
    if (changed) emit focusChanged();
    if (byKey) emit focusMovedByKey();
}

double GuideGridController::focusStart() const {
    if (focusRow_ < 0 || focusIndex_ < 0) return 0;
    return double(std::max(data_.start(focusRow_, focusIndex_), origin_) - origin_);
}

double GuideGridController::focusLength() const {
    if (focusRow_ < 0) return 0;
    // A row without guide is a single box across the whole span, as in cellFor().
    if (focusIndex_ < 0) return double(end_ - origin_);
    const int64_t from = std::max(data_.start(focusRow_, focusIndex_), origin_);
    return double(std::min(data_.stop(focusRow_, focusIndex_), end_) - from);
}

QString GuideGridController::focusName() const {
    if (focusRow_ < 0) return {};
    // Goes through cellFor(), so the focus is announced in the same words as its cell.
    return cellFor(focusRow_, focusIndex_, screen_.now().toSecsSinceEpoch()).accessibleName;
}

QString GuideGridController::focusTitle() const {
    if (focusRow_ < 0) return {};
    if (focusIndex_ < 0) return data_.channels()[focusRow_].name;
    return data_.programme(focusRow_, focusIndex_).title;
}

void GuideGridController::moveLeft() {
    // Index 0 has nothing to its left, and -1 is a row without guide.
    if (focusRow_ < 0 || focusIndex_ <= 0) return;
    const int i = focusIndex_ - 1;
    if (data_.stop(focusRow_, i) <= origin_) return;
    // A long programme may have begun far left of the screen, so the anchor goes back no further
    // than one slot before the visible edge. With half-hour slots and the screen starting at
    // 10:00, a programme from 06:00 to 11:00 sets it to 09:30, not 06:00.
    anchor_ =
        std::max(data_.start(focusRow_, i), std::max(origin_, viewKnown_ ? viewFrom_ - kSlotSeconds : 0));
    // Keeps the anchor within the programme when that ended before the limit above: one from 06:00
    // to 08:00 gives 07:59:59.
    anchor_ = std::min(anchor_, data_.stop(focusRow_, i) - 1);
    setFocus(focusRow_, i, true);
}

void GuideGridController::moveRight() {
    if (focusRow_ < 0 || focusIndex_ < 0) return;
    const int i = focusIndex_ + 1;
    if (i >= data_.count(focusRow_) || data_.start(focusRow_, i) >= end_) return;
    anchor_ = std::max(data_.start(focusRow_, i), origin_);
    setFocus(focusRow_, i, true);
}

void GuideGridController::moveRows(int delta) {
    if (focusRow_ < 0 || data_.rowCount() == 0) return;
    const int row = std::clamp(focusRow_ + delta, 0, data_.rowCount() - 1);
    if (row == focusRow_) return;
    // anchor_ is not updated, so vertical moves keep their column. With the anchor at 20:00,
    // passing a row whose programme runs from 18:00 to 23:00 still leads to the 20:00 programme in
    // the row below it.
    setFocus(row, programmeNear(row, anchor_), true);
}

void GuideGridController::jumpToNow() {
    anchor_ = screen_.now().toSecsSinceEpoch();
    if (focusRow_ >= 0) setFocus(focusRow_, programmeNear(focusRow_, anchor_), false);
    // Sent even if the focus did not change, as the view may have been scrolled away from the
    // current time.
    emit nowRequested();
}

void GuideGridController::focusSlot(int slot) {
    // A slot here is a position in cells_, not a time slot as in slotLabel().
    if (slot < 0 || slot >= cells_.count()) return;
    const GuideCellsModel::Cell& cell = cells_.cells()[slot];
    if (cell.index >= 0) anchor_ = std::max(data_.start(cell.row, cell.index), origin_);
    // Row and index are copied into the call before setFocus() rebuilds the cells that the
    // reference points into.
    setFocus(cell.row, cell.index, false);
}

// The caller has already settled with replayable() whether the programme can be played, so
// hasArchive is not filled from the guide.
EpgEntry GuideGridController::entryAt(int row, int index) const {
    const GridProgramme p = data_.programme(row, index);
    return EpgEntry{.title = p.title,
                    .description = p.description,
                    .start = localAt(p.start),
                    .end = localAt(p.stop),
                    .hasArchive = false};
}

// What opens depends on the focused cell: a row without guide or a running programme opens the
// live player on the whole list, an ended one still in the archive opens the on-demand player, and
// the rest shows the detail panel.
void GuideGridController::activate() {
    if (!catalog_ || focusRow_ < 0 || focusRow_ >= data_.rowCount()) return;
    const Channel& channel = data_.channels()[focusRow_];
    const int64_t now = screen_.now().toSecsSinceEpoch();
    if (focusIndex_ < 0) {
        screen_.navigator().push(LivePlayerPage{data_.channels(), focusRow_});
        return;
    }
    const int64_t start = data_.start(focusRow_, focusIndex_);
    const int64_t stop = data_.stop(focusRow_, focusIndex_);
    if (start <= now && now < stop) {
        screen_.navigator().push(LivePlayerPage{data_.channels(), focusRow_});
        return;
    }
    if (replayable(channel, start, stop, now) && catalog_->state().playlist) {
        const EpgEntry entry = entryAt(focusRow_, focusIndex_);
        // The key is made from the channel and the start time, so an earlier viewing of this same
        // programme can be found and its mark handed on.
        const QString key = WatchMark::catchupKey(channel.streamId, entry.start);
        VodPlayback playback =
            catchupPlayback(*catalog_->state().playlist, channel, entry, catalog_->markFor(key));
        screen_.navigator().push(VodPlayerPage{std::move(playback)});
        return;
    }
    const GridProgramme p = data_.programme(focusRow_, focusIndex_);
    // Reached by a programme still to come, one outside the archive, or an ended one while no
    // playlist is open.
    detailOpen_ = true;
    detailTitle_ = p.title;
    detailWhen_ = formatDay(localAt(p.start).date(), screen_.locale()) + QStringLiteral(" · ") +
                  timeRange(p.start, p.stop);
    detailChannel_ = channel.name;
    detailDescription_ = p.description;
    emit detailChanged();
}

void GuideGridController::closeDetail() {
    if (!detailOpen_) return;
    detailOpen_ = false;
    emit detailChanged();
}

void GuideGridController::loadWholeGuide() {
    // Called by refresh() and tick(); the flag keeps a slow read from being started a second time.
    if (!wholeLoading_ && catalog_ && catalog_->state().playlist) _loadWholeGuide();
}

QCoro::Task<void> GuideGridController::_loadWholeGuide() {
    QPointer<GuideGridController> self(this);
    // Remembered to tell after the wait whether the answer still belongs to the open playlist.
    const QString playlistId = playlistId_;
    wholeLoading_ = true;
    emit guideLoadingChanged();
    QCoro::Task<std::shared_ptr<const XmltvGuide>> reading = catalog_->wholeGuide();
    std::shared_ptr<const XmltvGuide> guide = co_await std::move(reading);
    if (!self) co_return;
    // Cleared before the playlist check, or a late answer for the old playlist would block later
    // reads.
    wholeLoading_ = false;
    emit guideLoadingChanged();
    // Another playlist opened meanwhile: its own read follows.
    if (playlistId != playlistId_) co_return;
    // Requests for single channels are held back until the first answer. If it brings a whole
    // guide, askVisibleGuides() returns without asking.
    const bool first = !wholeAnswered_;
    wholeAnswered_ = true;
    // Compares pointers, not contents: being handed the same guide object again leaves the span,
    // focus and cells alone.
    if (guide != data_.wholeGuide()) {
        data_.setWholeGuide(std::move(guide));
        updateSpan();
        // The old index counted in the previous guide, so the programme is looked up again from
        // the anchor time.
        if (focusRow_ >= 0) setFocus(focusRow_, programmeNear(focusRow_, anchor_), false);
    }
    if (first) askVisibleGuides();
}

void GuideGridController::askVisibleGuides() {
    // Only without a whole guide, and only for the rows on screen: scrolling fast past thousands of
    // channels must not turn into thousands of requests.
    if (!wholeAnswered_ || data_.wholeGuide() || !viewKnown_) return;
    const int64_t now = screen_.now().toSecsSinceEpoch();
    const int last = std::min(data_.rowCount(), viewFirst_ + viewRows_);
    for (int row = viewFirst_; row < last; ++row) {
        const Channel& c = data_.channels()[row];
        const auto asked = asked_.constFind(c.streamId);
        if (asked != asked_.cend() && now - *asked < kGuideRefresh) continue;
        // Noted when the channel is queued, not when its guide arrives, so repeated scroll reports
        // do not queue it twice.
        asked_.insert(c.streamId, now);
        waiting_.push_back(c);
    }
    pumpGuides();
}

void GuideGridController::pumpGuides() {
    while (inFlight_ < kParallelGuides && !waiting_.empty()) {
        Channel next = std::move(waiting_.front());
        waiting_.pop_front();
        // Scrolled away before its turn: asked again when shown again.
        bool visible = false;
        const int last = std::min(data_.rowCount(), viewFirst_ + viewRows_);
        for (int row = viewFirst_; row < last && !visible; ++row)
            visible = data_.channels()[row].streamId == next.streamId;
        if (!visible) {
            // Without this the channel would count as recently asked, and askVisibleGuides() would
            // skip it until kGuideRefresh had passed.
            asked_.remove(next.streamId);
            continue;
        }
        // The coroutine runs at once up to its first wait and raises inFlight_ on the way, which
        // is how the loop condition comes to stop at kParallelGuides.
        _fetchGuide(std::move(next));
    }
}

QCoro::Task<void> GuideGridController::_fetchGuide(Channel channel) {
    if (!catalog_) co_return;
    QPointer<GuideGridController> self(this);
    ++inFlight_;
    // Announced when the count leaves zero, and again below when it returns there, not for the
    // requests in between.
    if (inFlight_ == 1) emit guideLoadingChanged();
    QCoro::Task<ChannelGuide> asking = catalog_->guide(channel);
    const ChannelGuide guide = co_await std::move(asking);
    if (!self) co_return;
    --inFlight_;
    data_.setChannelGuide(channel.streamId, guide.entries);
    updateSpan();
    // The new guide may number its programmes differently, so a focused channel finds its
    // programme again by time. setFocus() rebuilds the cells itself, hence the else.
    if (channel.streamId == focusId_)
        setFocus(focusRow_, programmeNear(focusRow_, anchor_), false);
    else
        rebuildCells();
    if (inFlight_ == 0) emit guideLoadingChanged();
    // The finished request has freed a place, so the next waiting channel can go.
    pumpGuides();
}

QCoro::Task<void> GuideGridController::_selectCategory(QString categoryId) {
    if (categoryId == category_) co_return;
    if (blocked_ && looksAdult(categoryId)) {
        QPointer<GuideGridController> self(this);
        QCoro::Task<bool> ask = unlockAdult_ ? unlockAdult_() : refuseAdult();
        const bool unlocked = co_await std::move(ask);
        if (!self || !unlocked) co_return;
        // The lock is read afresh, as it may have closed again while the user was answering.
        if (settings_ && adultGate_ && orbanix::adultBlocked(*settings_, *adultGate_)) co_return;
    }
    category_ = categoryId;
    emit categoryChanged();
    // Lists the new category and moves the focus, which stays on its channel if that is listed
    // here too.
    refresh();
}

QCoro::Task<bool> GuideGridController::refuseAdult() {
    screen_.say(screen_.t(QStringLiteral("adult_locked")));
    co_return false;
}

} // namespace orbanix::ui
