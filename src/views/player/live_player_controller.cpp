/*
 * Plays one channel of a list at a time. A zap moves `index_` and then runs `tune`, which drops
 * what belonged to the former channel, opens the stream and loads the guide. Each tune takes a new
 * `tuneGeneration_`, and coroutines that waited compare it before they touch the screen's state.
 * `source_`, while set, replaces the channel's own address and headers. `opened_` keeps the full
 * list, from which the channel filter rebuilds `channels_`.
 */
#include "views/player/live_player_controller.h"

#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"

#include <QVariantMap>

#include <algorithm>

namespace orbanix {

ChannelList ownedChannelList(QList<Channel> channels) {
    auto owner = std::make_shared<Catalog>();
    // The channels move into the shared catalog before their addresses are taken. The list then
    // holds both the pointers and the owner, so the pointers stay valid for as long as the list
    // lives.
    owner->channels = std::move(channels);
    std::vector<const Channel*> items;
    items.reserve(size_t(owner->channels.size()));
    for (const Channel& c : owner->channels)
        items.push_back(&c);
    return ChannelList(std::move(owner), std::move(items));
}

// ---------------------------------------------------------------------------------------------------------
// Live player

LivePlayerController::LivePlayerController(ChannelList channels, int initialIndex,
                                           std::unique_ptr<PlaybackEngine> engine, CatalogCubit& catalog,
                                           SettingsCubit& settings, ScreenContext& screen,
                                           PlayerScreenEnvironment environment, QObject* parent)
    : PlayerScreenController(std::move(engine), catalog, settings, screen, std::move(environment), parent)
    , opened_(channels)
    , channels_(std::move(channels))
    , index_(std::clamp(initialIndex, 0, std::max(0, int(channels_.size()) - 1)))
    , model_(new ui::ChannelListModel(ui::ChannelListModel::Edits::runs, this))
    , refreshTimer_(clock().createTimer(this))
    , guideTimer_(clock().createTimer(this)) {
    // `channel()` needs an entry at `index_`, which an empty list cannot give. For other lists the
    // clamp above ensures it: in a list of 3, a start index of 9 becomes 2 and -1 becomes 0.
    Q_ASSERT(!channels_.isEmpty());
    model_->setChannels(channels_);
    model_->setSelectedRow(index_);
    // The programme progress and the current/next programme move on with the clock.
    connect(refreshTimer_, &ScreenTimer::timeout, this, &LivePlayerController::guideChanged);
    // This reload does not start a new generation, so a zap while it waits makes its answer stale.
    connect(guideTimer_, &ScreenTimer::timeout, this, [this] { loadGuide(channel()); });
}

LivePlayerController::~LivePlayerController() {
    // Called here and not left to the base destructor, where a virtual call would no longer reach
    // this class's `onTeardown`.
    teardown();
}

void LivePlayerController::onStart() {
    refreshTimer_->start(kRefreshPeriod, false);
    guideTimer_->start(kGuidePeriod, false);
    tune();
}

void LivePlayerController::onTeardown() {
    refreshTimer_->stop();
    guideTimer_->stop();
}

QString LivePlayerController::channelBadge() const {
    const Channel& c = channel();
    return c.num >= 1 ? QString::number(c.num) + u". "_qs + c.name : c.name;
}

bool LivePlayerController::favorite() const {
    return playlistStillOpen() && catalog().isFavoriteChannel(channel().streamId);
}

QString LivePlayerController::urlFor(const Playlist& playlist, const Channel& c) const {
    // A channel's own address wins when it has text. Otherwise the playlist builds one with the
    // stream format set at this moment, so a changed format counts from the next opening.
    if (c.directSource && !c.directSource->isEmpty()) return *c.directSource;
    return playlist.liveStreamUrl(c.streamId, settingsState().streamFormat);
}

QString LivePlayerController::currentUrl() const {
    // The alternative goes with its own playlist, since its stream id belongs there and not to the
    // playlist of the zapping list.
    if (source_) return urlFor(source_->playlist, source_->channel);
    if (!playlist()) return {};
    return urlFor(*playlist(), channel());
}

StreamHeaders LivePlayerController::currentHeaders() const {
    if (source_) return streamHeaders(source_->channel.httpHeaders);
    return playlist() ? streamHeaders(channel().httpHeaders) : StreamHeaders{};
}

QString LivePlayerController::externalUrl() const {
    return currentUrl();
}

QCoro::Task<> LivePlayerController::tune() {
    const QPointer<LivePlayerController> self(this);
    // If channel A tunes as generation 1 and a zap to B makes it 2, A's coroutine wakes with 1,
    // sees 2 and stops.
    const uint64_t generation = ++tuneGeneration_;
    // Must come before `currentUrl` and `currentHeaders` below, or the new channel would open with
    // the former one's alternative.
    source_.reset();
    if (!alternatives_.isEmpty()) {
        alternatives_.clear();
        emit alternativesChanged();
    }
    resetRecovery();
    // Emptied at once so that the former channel's programme does not stand under the new name
    // while the guide loads.
    guide_ = ChannelGuide{};
    emit guideChanged();
    if (!playlist() || torndown()) co_return;
    // A copy, because `channel()` refers to whatever `index_` selects, and that can change while
    // this coroutine waits.
    const Channel current = channel();
    const QString url = currentUrl();
    const StreamHeaders headers = currentHeaders();
    if (playlistStillOpen()) catalog().touchChannel(current.streamId);
    QCoro::Task<> opening = engine()->openLive(url, headers);
    const bool opened = co_await guardedOpen(std::move(opening));
    // A later zap owns the screen now: its own tune schedules and loads what it needs.
    if (!self || torndown() || generation != tuneGeneration_) co_return;
    if (opened) scheduleHideControls();
    co_await loadGuide(current);
}

QCoro::Task<> LivePlayerController::loadGuide(Channel c) {
    const QPointer<LivePlayerController> self(this);
    // Read, not bumped: loading a guide must not invalidate the tune it belongs to.
    const uint64_t generation = tuneGeneration_;
    ChannelGuide g = co_await catalog().guideAnywhere(c);
    // Only for the channel still on screen, tuned as it was when asked.
    if (!self || torndown() || generation != tuneGeneration_ || c.streamId != channel().streamId) co_return;
    guide_ = std::move(g);
    emit guideChanged();
}

QCoro::Task<> LivePlayerController::hop(int delta) {
    const int n = int(channels_.size());
    // With a single channel the wrap would land on the same one and restart its stream.
    if (n < 2 || torndown()) co_return;
    // The remainder of a negative number is negative in C++, so `n` is added before the second
    // one. With 5 channels, going back from 0 gives (-1 + 5) % 5 = 4, and going on from 4 gives 0.
    index_ = ((index_ + delta) % n + n) % n;
    model_->setSelectedRow(index_);
    emit channelChanged();
    emit favoriteChanged();
    co_await tune();
}

QCoro::Task<> LivePlayerController::jumpTo(int index) {
    // Choosing the channel already playing does nothing, so its stream is not restarted and the
    // side list stays open.
    if (index == index_ || index < 0 || index >= channels_.size() || torndown()) co_return;
    index_ = index;
    model_->setSelectedRow(index_);
    setSideListOpen(false);
    emit channelChanged();
    emit favoriteChanged();
    co_await tune();
}

// Unlike `tune`, this keeps the source, the alternatives and the generation, so a guide still
// loading for this channel is accepted when it arrives.
QCoro::Task<> LivePlayerController::reopen() {
    if (!playlist()) co_return;
    // The source in use: after a switch, the alternative, not the original that failed.
    const QString url = currentUrl();
    const StreamHeaders headers = currentHeaders();
    co_await engine()->openLive(url, headers);
}

void LivePlayerController::setChannelFilter(std::function<bool(const Channel&)> hides) {
    hidesChannel_ = std::move(hides);
}

void LivePlayerController::applyChannelFilter() {
    if (torndown()) return;
    // Comparing addresses is enough to find the playing channel again, because `channels_` holds
    // the same pointers as `opened_`.
    const Channel* playing = channels_.pointers()[size_t(index_)];
    std::vector<const Channel*> kept;
    kept.reserve(opened_.pointers().size());
    int at = -1;
    // Goes through the opened list and not the current one, so channels hidden earlier come back
    // once the filter lets them through. With A, B, C, D opened, C playing and B hidden, `kept` is
    // A, C, D and `at` is 1.
    for (const Channel* c : opened_.pointers()) {
        if (hidesChannel_ && hidesChannel_(*c)) continue;
        if (c == playing) at = int(kept.size());
        kept.push_back(c);
    }
    if (at < 0) {
        // What plays is hidden now: it stops at once, and the page goes as it would not have opened,
        // saying why (the window would otherwise just drop back to where the channel was opened).
        teardown();
        close();
        screen().say(screen().t(QStringLiteral("adult_locked")));
        return;
    }
    // Nothing was hidden or brought back, so the model and the views are left alone.
    if (kept == channels_.pointers()) return;
    // The new list shares the owner of the opened one, which keeps the channels behind the
    // pointers alive.
    channels_ = ChannelList(opened_.owner(), std::move(kept));
    // Only the position changes: the same channel plays on, so there is no tune.
    index_ = at;
    model_->setChannels(channels_);
    model_->setSelectedRow(index_);
    emit channelChanged();
}

void LivePlayerController::setSideListOpen(bool open) {
    if (sideListOpen_ == open) return;
    sideListOpen_ = open;
    emit sideListOpenChanged();
    // Controls stay while the list is open; they hide again after it closes.
    if (!open) scheduleHideControls();
}

void LivePlayerController::toggleSideList() {
    setSideListOpen(!sideListOpen_);
}

void LivePlayerController::closeSideList() {
    setSideListOpen(false);
}

void LivePlayerController::toggleFavorite() {
    if (!playlistStillOpen()) return;
    const QPointer<LivePlayerController> self(this);
    auto toggling = catalog().toggleFavoriteChannel(channel().streamId);
    // The state holder publishes the new set at once; the button follows it.
    emit favoriteChanged();
    // The lambda captures nothing and takes the task and pointer as parameters. Parameters live in
    // the coroutine's frame, while captures would vanish with the lambda object at the end of this
    // statement, before the wait is over.
    [](QCoro::Task<> t, QPointer<LivePlayerController> s) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            if (s) s->screen().say(s->screen().t(u"update_failed"_qs));
        }
        // Sent after success and failure alike, so the button reads the state again once the
        // outcome is known.
        if (s) emit s->favoriteChanged();
    }(std::move(toggling), self);
}

// ---------------------------------------------------------------------------------------------------------
// Guide

bool LivePlayerController::hasProgram() const {
    // Worked out from the clock on each read and not stored, so `guideChanged` from the refresh
    // timer is enough to move to the next programme without a new load.
    return guide_.current(screen().now()).has_value();
}

QString LivePlayerController::programTitle() const {
    const auto e = guide_.current(screen().now());
    return e ? e->title : QString();
}

QString LivePlayerController::programTimes() const {
    const auto e = guide_.current(screen().now());
    if (!e) return {};
    // With an English locale, 21:05 reads "21:05" in the first pattern and "9:05 PM" in the
    // second.
    const QString pattern = settingsState().clockFormat == ClockFormat::h24 ? u"HH:mm"_qs : u"h:mm AP"_qs;
    const QLocale locale = screen().locale();
    return locale.toString(e->start.toLocalTime(), pattern) + u" – "_qs +
           locale.toString(e->end.toLocalTime(), pattern);
}

double LivePlayerController::programProgress() const {
    const QDateTime now = screen().now();
    const auto e = guide_.current(now);
    return e ? e->progress(now) : 0.0;
}

QString LivePlayerController::nextProgramTitle() const {
    const auto e = guide_.next(screen().now());
    return e ? e->title : QString();
}

// ---------------------------------------------------------------------------------------------------------
// Other sources

QVariantList LivePlayerController::alternativeList() const {
    QVariantList out;
    for (const AlternativeSource& a : alternatives_)
        out << QVariantMap{{u"playlistName"_qs, a.playlist.name}, {u"channelName"_qs, a.channel.name}};
    return out;
}

QCoro::Task<> LivePlayerController::openAlternatives() {
    const QPointer<LivePlayerController> self(this);
    const uint64_t generation = tuneGeneration_;
    const Channel current = channel();
    QList<AlternativeSource> found = co_await catalog().alternativesFor(current);
    // Sources of a channel no longer on screen would play under the new one's name.
    if (!self || torndown() || generation != tuneGeneration_) co_return;
    // Filtered before the empty check, so a list whose sources are all hidden gives the same
    // message as no sources at all.
    if (hidesSource_) found.removeIf(hidesSource_);
    if (found.isEmpty()) {
        screen().say(screen().t(u"no_alternative_sources"_qs));
        co_return;
    }
    // Stored before the signals, so a view that reacts to them reads the new list.
    alternatives_ = std::move(found);
    emit alternativesChanged();
    emit alternativesOffered();
}

void LivePlayerController::chooseAlternative(int index) {
    // A tune clears the list, so an index from a menu shown earlier may lie past its end.
    if (index < 0 || index >= alternatives_.size()) return;
    if (hidesSource_ && hidesSource_(alternatives_[index])) return;
    switchSource(alternatives_[index]);
}

// Takes the source by value: the list it came from may be cleared while the stream opens. The
// channel and generation stay as they are, so the guide on screen remains.
QCoro::Task<> LivePlayerController::switchSource(AlternativeSource source) {
    const QPointer<LivePlayerController> self(this);
    const uint64_t generation = tuneGeneration_;
    // Set before the address and headers are read, since both follow `source_`. It stays set when
    // opening fails, so `reopen` tries the alternative again.
    source_ = source;
    resetRecovery();
    const QString url = currentUrl();
    const StreamHeaders headers = currentHeaders();
    QCoro::Task<> opening = engine()->openLive(url, headers);
    const bool opened = co_await guardedOpen(std::move(opening));
    if (!self || torndown() || !opened || generation != tuneGeneration_) co_return;
    screen().say(screen().t(u"switch_source"_qs) + u": "_qs + source.playlist.name);
}

// ---------------------------------------------------------------------------------------------------------
// Keys

bool LivePlayerController::handleScreenKey(int key, int modifiers) {
    Q_UNUSED(modifiers);
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        // The returned task is not awaited; QCoro tasks start at once and run on without their
        // handle.
        hop(-1);
        return true;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        hop(+1);
        return true;
    case Qt::Key_Space:
        playOrPause();
        return true;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        changeVolume(+5);
        return true;
    case Qt::Key_Minus:
        changeVolume(-5);
        return true;
    case Qt::Key_M:
        toggleMute();
        return true;
    case Qt::Key_F:
        toggleFullscreen();
        return true;
    case Qt::Key_L:
        toggleSideList();
        return true;
    case Qt::Key_Escape:
        // Each press leaves one layer: with the side list open in fullscreen, the first closes the
        // list, the second leaves fullscreen and the third closes the page.
        if (sideListOpen_)
            setSideListOpen(false);
        else if (!fullscreen())
            close();
        else
            toggleFullscreen();
        return true;
    default:
        // Tells the caller that the key was not used here.
        return false;
    }
}

} // namespace orbanix
