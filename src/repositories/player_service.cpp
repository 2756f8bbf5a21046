#include "repositories/player_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QVariantMap>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>

namespace orbanix {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const QEvent::Type kWakeupEvent = QEvent::Type(QEvent::registerEventType());

constexpr const char* kUserAgent = "VLC/3.0.20 LibVLC/3.0.20";
constexpr const char* kBufferBytes = "67108864";
constexpr const char* kBackBufferBytes = "33554432";
constexpr const char* kProtocolWhitelist = "protocol_whitelist=[udp,rtp,tcp,tls,data,file,http,https,crypto]";
// The tuning replaces the whole "demuxer-lavf-o" list, so the protocol whitelist of the start options
// travels with the reconnect options; otherwise the first open would drop it.
const QString kLavfOptions = QStringLiteral("reconnect=1,reconnect_streamed=1,reconnect_delay_max=5,") +
                             QLatin1String(kProtocolWhitelist);

// Observed properties, by reply id. The first six are the diagnostics subscriptions, in their order.
enum PropertyId : uint64_t {
    kVideoParams = 1,
    kAudioParams,
    kAudioBitrate,
    kCacheTime,
    kPausedForCache,
    kEofReached,
    kTimePos,
    kDuration,
    kPause,
    kTrackList,
    kSeekable,
    kAid,
    kSid,
};
constexpr uint64_t kFirstReplyId = 1000; // reply ids of commands start above the property ids

const mpv_node* mapValue(const mpv_node* node, const char* key) {
    if (!node || node->format != MPV_FORMAT_NODE_MAP) return nullptr;
    const mpv_node_list* list = node->u.list;
    for (int i = 0; i < list->num; ++i)
        if (std::strcmp(list->keys[i], key) == 0) return &list->values[i];
    return nullptr;
}

std::optional<double> nodeDouble(const mpv_node* node) {
    if (!node) return std::nullopt;
    if (node->format == MPV_FORMAT_DOUBLE) return node->u.double_;
    if (node->format == MPV_FORMAT_INT64) return double(node->u.int64);
    return std::nullopt;
}

std::optional<int> nodeInt(const mpv_node* node) {
    if (!node) return std::nullopt;
    if (node->format == MPV_FORMAT_INT64) return int(node->u.int64);
    if (node->format == MPV_FORMAT_DOUBLE) return int(node->u.double_);
    return std::nullopt;
}

std::optional<QString> nodeString(const mpv_node* node) {
    if (!node) return std::nullopt;
    if (node->format == MPV_FORMAT_STRING) return QString::fromUtf8(node->u.string);
    if (node->format == MPV_FORMAT_INT64) return QString::number(node->u.int64);
    if (node->format == MPV_FORMAT_FLAG) return node->u.flag ? QStringLiteral("yes") : QStringLiteral("no");
    return std::nullopt;
}

bool nodeFlag(const mpv_node* node) {
    if (!node) return false;
    if (node->format == MPV_FORMAT_FLAG) return node->u.flag != 0;
    if (node->format == MPV_FORMAT_INT64) return node->u.int64 != 0;
    return false;
}

QString formatSeconds(double seconds) {
    return QString::number(seconds, 'f', 3);
}

std::chrono::milliseconds steadyNow() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void wakeup(void* context) {
    auto* service = static_cast<PlayerService*>(context);
    QCoreApplication::postEvent(service, new QEvent(kWakeupEvent));
}

QVariantList toVariantList(const QList<MediaTrack>& tracks) {
    QVariantList out;
    out.reserve(tracks.size());
    for (const MediaTrack& t : tracks)
        out.append(QVariantMap{{QStringLiteral("id"), t.id},
                               {QStringLiteral("title"), t.title},
                               {QStringLiteral("language"), t.language}});
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// StreamDiagnostics

StreamDiagnostics StreamDiagnostics::copyWith(const Patch& p) const {
    StreamDiagnostics d = *this;
    if (p.width) d.width = *p.width;
    if (p.height) d.height = *p.height;
    if (p.audioBitrateKbps) d.audioBitrateKbps = *p.audioBitrateKbps;
    if (p.bufferedSeconds) d.bufferedSeconds = *p.bufferedSeconds;
    if (p.buffering) d.buffering = *p.buffering;
    if (p.pixelFormat) d.pixelFormat = p.pixelFormat;
    if (p.hardwareDecoder) d.hardwareDecoder = p.hardwareDecoder;
    if (p.audioChannels) d.audioChannels = p.audioChannels;
    if (p.sampleRate) d.sampleRate = *p.sampleRate;
    return d;
}

QString StreamDiagnostics::resolutionLabel() const {
    if (width <= 0 || height <= 0) return QStringLiteral("—");
    return QString::number(width) + QStringLiteral(" × ") + QString::number(height);
}

// ---------------------------------------------------------------------------------------------------------
// MpvCore

MpvCore::~MpvCore() {
    if (handle_) mpv_terminate_destroy(handle_);
}

// ---------------------------------------------------------------------------------------------------------
// Awaiters

struct PlayerService::ReplyAwaiter {
    PlayerService* service;
    uint64_t id; // 0: the request failed before it reached the engine
    int immediateError = 0;

    bool await_ready() const {
        if (id == 0) return true;
        auto it = service->replies_.find(id);
        return it == service->replies_.end() || it->second.done;
    }
    void await_suspend(std::coroutine_handle<> handle) { service->replies_[id].waiter = handle; }
    int await_resume() {
        if (id == 0) return immediateError;
        auto it = service->replies_.find(id);
        if (it == service->replies_.end()) return MPV_ERROR_UNINITIALIZED;
        const int error = it->second.error;
        service->replies_.erase(it);
        return error;
    }
};

struct PlayerService::ConditionAwaiter {
    PlayerService* service;
    milliseconds timeout;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* timer = new QTimer(service);
        timer->setSingleShot(true);
        timer->setInterval(std::max(timeout, 0ms));
        PlayerService* s = service;
        QObject::connect(timer, &QTimer::timeout, s, [s, timer, handle] {
            auto& waiters = s->conditionWaiters_;
            auto it = std::find_if(waiters.begin(), waiters.end(),
                                   [timer](const ConditionWaiter& w) { return w.timer == timer; });
            if (it == waiters.end()) return;
            waiters.erase(it);
            timer->deleteLater();
            handle.resume();
        });
        service->conditionWaiters_.push_back({handle, timer});
        timer->start();
    }
    void await_resume() const {}
};

void PlayerService::wakeConditionWaiters() {
    std::vector<ConditionWaiter> waiters;
    waiters.swap(conditionWaiters_);
    for (const ConditionWaiter& w : waiters) {
        w.timer->stop();
        w.timer->deleteLater();
    }
    for (const ConditionWaiter& w : waiters)
        w.handle.resume();
}

QCoro::Task<bool> PlayerService::waitUntil(bool (PlayerService::*ready)() const, milliseconds timeout) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!(this->*ready)()) {
        const milliseconds left = timeout - milliseconds(elapsed.elapsed());
        if (left <= 0ms || disposed_) co_return false;
        co_await ConditionAwaiter{this, left};
    }
    co_return true;
}

// ---------------------------------------------------------------------------------------------------------
// Tuning tables

PropertyList PlayerService::liveProperties() {
    return {
        {u"cache"_qs, u"yes"_qs},
        {u"cache-secs"_qs, u"20"_qs},
        {u"demuxer-max-bytes"_qs, QLatin1String(kBufferBytes)},
        {u"demuxer-max-back-bytes"_qs, QLatin1String(kBackBufferBytes)},
        {u"demuxer-readahead-secs"_qs, u"20"_qs},
        {u"network-timeout"_qs, u"30"_qs},
        {u"user-agent"_qs, QLatin1String(kUserAgent)},
        {u"demuxer-lavf-o"_qs, kLavfOptions},
        {u"keep-open"_qs, u"no"_qs},
        {u"hwdec"_qs, u"auto-safe"_qs},
        {u"vd-lavc-threads"_qs, u"0"_qs},
    };
}

PropertyList PlayerService::vodProperties() {
    return {
        {u"cache"_qs, u"yes"_qs},
        {u"cache-secs"_qs, u"60"_qs},
        {u"demuxer-max-bytes"_qs, QLatin1String(kBufferBytes)},
        {u"demuxer-max-back-bytes"_qs, QLatin1String(kBackBufferBytes)},
        {u"network-timeout"_qs, u"30"_qs},
        {u"user-agent"_qs, QLatin1String(kUserAgent)},
        {u"demuxer-lavf-o"_qs, kLavfOptions},
        {u"keep-open"_qs, u"yes"_qs},
        {u"hwdec"_qs, u"auto-safe"_qs},
        {u"hr-seek"_qs, u"yes"_qs},
    };
}

// ---------------------------------------------------------------------------------------------------------
// Construction and teardown

PlayerService::PlayerService(PlayerOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options)) {
    qRegisterMetaType<StreamDiagnostics>();
    if (!options_.clock) options_.clock = steadyNow;

    // mpv refuses to start under a locale whose decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* h = mpv_create();
    if (!h) throw PlayerException("mpv_create failed");
    core_ = std::make_shared<MpvCore>(h);

    const auto set = [h](const char* name, const QString& value) {
        mpv_set_option_string(h, name, value.toUtf8().constData());
    };
    set("title", QStringLiteral("Orbanix Player"));
    set("demuxer-max-bytes", QLatin1String(kBufferBytes));
    set("demuxer-max-back-bytes", QLatin1String(kBufferBytes));
    set("demuxer-lavf-o", QLatin1String(kProtocolWhitelist));
    // Embedded: no user config, scripts, key bindings or on-screen controller; no yt-dlp (a downloaded
    // program that would run on every failed HTTP open).
    set("config", QStringLiteral("no"));
    set("load-scripts", QStringLiteral("no"));
    set("input-default-bindings", QStringLiteral("no"));
    set("input-vo-keyboard", QStringLiteral("no"));
    set("osc", QStringLiteral("no"));
    set("ytdl", QStringLiteral("no"));
    set("idle", QStringLiteral("yes"));
    set("vo", options_.videoOutput);
    if (!options_.audioOutput.isEmpty()) set("ao", options_.audioOutput);
#ifdef Q_OS_LINUX
    // Without a render node there is no GPU to share decoded frames with.
    if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
        set("gpu-hwdec-interop", QStringLiteral("no"));
#endif

    if (mpv_initialize(h) < 0) {
        core_.reset();
        throw PlayerException("mpv_initialize failed");
    }
    mpv_request_log_messages(h, "warn");
    mpv_set_wakeup_callback(h, wakeup, this);

    lastProgressAt_ = armedAt_ = now();
    _listenDiagnostics();
    // Position, duration, pause state and tracks for the screens.
    mpv_observe_property(h, kTimePos, "time-pos", MPV_FORMAT_NODE);
    mpv_observe_property(h, kDuration, "duration", MPV_FORMAT_NODE);
    mpv_observe_property(h, kPause, "pause", MPV_FORMAT_NODE);
    mpv_observe_property(h, kTrackList, "track-list", MPV_FORMAT_NODE);
    mpv_observe_property(h, kSeekable, "seekable", MPV_FORMAT_NODE);
    mpv_observe_property(h, kAid, "aid", MPV_FORMAT_NODE);
    mpv_observe_property(h, kSid, "sid", MPV_FORMAT_NODE);
}

PlayerService::~PlayerService() {
    dispose();
}

void PlayerService::_listenDiagnostics() {
    mpv_handle* h = core_->handle();
    const std::pair<PropertyId, const char*> observed[] = {
        {kVideoParams, "video-params"},        {kAudioParams, "audio-params"},
        {kAudioBitrate, "audio-bitrate"},      {kCacheTime, "demuxer-cache-time"},
        {kPausedForCache, "paused-for-cache"}, {kEofReached, "eof-reached"},
    };
    for (const auto& [id, name] : observed) {
        mpv_observe_property(h, id, name, MPV_FORMAT_NODE);
        subscriptions_.push_back(id);
    }
}

void PlayerService::dispose() {
    if (disposed_) return;
    stopWatchdog();
    cancelResumeTimer();
    mpv_handle* h = core_->handle();
    for (uint64_t id : subscriptions_)
        mpv_unobserve_property(h, id);
    subscriptions_.clear();
    channelsClosed_ = true;
    disposed_ = true;
    // After this returns no wakeup call is running or will come; pending wakeup events die with us.
    mpv_set_wakeup_callback(h, nullptr, nullptr);
    const std::shared_ptr<MpvCore> core = std::move(core_);
    // Coroutines still waiting on the engine resume now and stand down.
    failAllReplies();
    wakeConditionWaiters();
    // The video item may still hold the core; then it goes when the render context is freed.
    (void)core;
}

// ---------------------------------------------------------------------------------------------------------
// Requests to the engine

uint64_t PlayerService::nextReplyId() {
    return kFirstReplyId + ++lastReplyId_;
}

PlayerService::ReplyAwaiter PlayerService::sendCommand(const QStringList& args) {
    if (disposed_) return ReplyAwaiter{this, 0, MPV_ERROR_UNINITIALIZED};
    std::vector<QByteArray> utf8;
    utf8.reserve(size_t(args.size()));
    for (const QString& a : args)
        utf8.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& a : utf8)
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    const uint64_t id = nextReplyId();
    replies_[id] = Reply{};
    const int error = mpv_command_async(core_->handle(), id, argv.data());
    if (error < 0) {
        replies_.erase(id);
        return ReplyAwaiter{this, 0, error};
    }
    return ReplyAwaiter{this, id};
}

void PlayerService::fireCommand(const QStringList& args) {
    if (disposed_) return;
    std::vector<QByteArray> utf8;
    for (const QString& a : args)
        utf8.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& a : utf8)
        argv.push_back(a.constData());
    argv.push_back(nullptr);
    mpv_command_async(core_->handle(), 0, argv.data());
}

void PlayerService::fireProperty(const QString& name, const QString& value) {
    if (disposed_) return;
    const QByteArray n = name.toUtf8();
    QByteArray v = value.toUtf8();
    char* data = v.data();
    mpv_set_property_async(core_->handle(), 0, n.constData(), MPV_FORMAT_STRING, &data);
}

PlayerService::ReplyAwaiter PlayerService::setPropertyAsync(const QString& name, const QString& value) {
    if (disposed_) return ReplyAwaiter{this, 0, MPV_ERROR_UNINITIALIZED};
    const QByteArray n = name.toUtf8();
    QByteArray v = value.toUtf8();
    char* data = v.data();
    const uint64_t id = nextReplyId();
    replies_[id] = Reply{};
    const int error = mpv_set_property_async(core_->handle(), id, n.constData(), MPV_FORMAT_STRING, &data);
    if (error < 0) {
        replies_.erase(id);
        return ReplyAwaiter{this, 0, error};
    }
    return ReplyAwaiter{this, id};
}

void PlayerService::finishReply(uint64_t id, int error) {
    auto it = replies_.find(id);
    if (it == replies_.end()) return;
    it->second.error = error;
    it->second.done = true;
    if (auto waiter = std::exchange(it->second.waiter, nullptr)) waiter.resume();
}

void PlayerService::failAllReplies() {
    std::vector<std::coroutine_handle<>> waiters;
    for (auto& [id, reply] : replies_) {
        reply.done = true;
        reply.error = MPV_ERROR_UNINITIALIZED;
        if (reply.waiter) waiters.push_back(std::exchange(reply.waiter, nullptr));
    }
    for (auto w : waiters)
        w.resume();
}

QCoro::Task<> PlayerService::_setProperties(const PropertyList& properties) {
    for (const auto& [name, value] : properties) {
        if (disposed_) co_return;
        co_await setPropertyAsync(name, value); // a property the engine refuses is skipped
    }
}

QCoro::Task<> PlayerService::_tuneForLive() {
    const PropertyList properties = liveProperties();
    co_await _setProperties(properties);
}

QCoro::Task<> PlayerService::_tuneForVod() {
    const PropertyList properties = vodProperties();
    co_await _setProperties(properties);
}

// ---------------------------------------------------------------------------------------------------------
// Opening

QByteArray PlayerService::headerFields(const HttpHeaders& headers) {
    // One list item per header; a comma inside a value (User-Agents often have one) is escaped as "\,".
    auto item = [](const QString& name, const QString& value) {
        return (name + u": "_qs + value).toUtf8().replace(",", "\\,");
    };
    QByteArrayList items;
    bool ownAgent = false;
    for (const HttpHeader& h : headers)
        ownAgent = ownAgent || h.name.compare(u"User-Agent", Qt::CaseInsensitive) == 0;
    if (!ownAgent) items.append(QByteArray("User-Agent: ") + kUserAgent);
    for (const HttpHeader& h : headers)
        items.append(item(h.name, h.value));
    items.append("Connection: keep-alive");
    return items.join(',');
}

QCoro::Task<> PlayerService::open(const QString& url, bool paused, uint64_t generation,
                                  const QByteArray& headerFields) {
    // Frames need the video item's render context; a file loaded before it exists loses its video.
    if (options_.videoOutput == u"libmpv" && !renderReady_)
        co_await waitUntil(&PlayerService::renderWaitOver, options_.timing.renderContextTimeout);
    if (disposed_ || generation != generation_) co_return;

    const QString pauseName = u"pause"_qs;
    const QString pauseValue = paused ? u"yes"_qs : u"no"_qs;
    co_await setPropertyAsync(pauseName, pauseValue);
    if (disposed_ || generation != generation_) co_return;

    // The header fields apply to this file only.
    const QByteArray headers = headerFields;
    const QByteArray utf8Url = url.toUtf8();
    mpv_node args[4];
    args[0] = {.u = {.string = const_cast<char*>("loadfile")}, .format = MPV_FORMAT_STRING};
    args[1] = {.u = {.string = const_cast<char*>(utf8Url.constData())}, .format = MPV_FORMAT_STRING};
    args[2] = {.u = {.string = const_cast<char*>("replace")}, .format = MPV_FORMAT_STRING};
    mpv_node headerValue{.u = {.string = const_cast<char*>(headers.constData())},
                         .format = MPV_FORMAT_STRING};
    char* optionKeys[] = {const_cast<char*>("http-header-fields")};
    mpv_node_list optionList{.num = 1, .values = &headerValue, .keys = optionKeys};
    args[3] = {.u = {.list = &optionList}, .format = MPV_FORMAT_NODE_MAP};
    mpv_node_list argList{.num = 4, .values = args, .keys = nullptr};
    mpv_node command{.u = {.list = &argList}, .format = MPV_FORMAT_NODE_ARRAY};

    const uint64_t id = nextReplyId();
    replies_[id] = Reply{};
    ++pendingStarts_;
    fileStarted_ = false;
    frameShown_ = false;
    int error = mpv_command_node_async(core_->handle(), id, &command);
    if (error < 0) {
        replies_.erase(id);
        --pendingStarts_;
    } else {
        error = co_await ReplyAwaiter{this, id};
        if (error < 0 && !disposed_) --pendingStarts_;
    }
    if (disposed_) co_return;
    if (error < 0) throw PlayerException(mpv_error_string(error));
}

QCoro::Task<> PlayerService::openLive(const QString& address, const HttpHeaders& channelHeaders) {
    // Copied before the first suspension: the caller's text may be a temporary.
    const QString url = address;
    const QByteArray headers = headerFields(channelHeaders);
    if (disposed_) co_return;
    const uint64_t generation = ++generation_;
    cancelResumeTimer();
    co_await _tuneForLive();
    if (disposed_) co_return;
    co_await open(url, false, generation, headers);
    if (disposed_) co_return;
    co_await _reaplicarVolume();
    if (disposed_) co_return;
    _armWatchdog();
}

QCoro::Task<> PlayerService::openVod(const QString& address, std::optional<milliseconds> resume) {
    const QString url = address;
    if (disposed_) co_return;
    const uint64_t generation = ++generation_;
    cancelResumeTimer();
    co_await _tuneForVod();
    if (disposed_) co_return;
    if (resume && *resume < 1000ms) resume.reset();
    const QByteArray headers = headerFields({});
    co_await open(url, resume.has_value(), generation, headers);
    if (disposed_) co_return;
    co_await _reaplicarVolume();
    if (disposed_) co_return;
    _armWatchdog();
    if (resume) _resumeAfterFirstFrame(*resume, generation);
}

QCoro::Task<> PlayerService::_resumeAfterFirstFrame(milliseconds target, uint64_t generation) {
    co_await waitUntil(&PlayerService::firstFrameReady, options_.timing.firstFrameTimeout);
    // A later open owns the engine now; this target belongs to the previous file.
    if (disposed_ || generation != generation_) co_return;
    const double seconds = double(target.count()) / 1000.0;
    const QStringList seek{u"seek"_qs, formatSeconds(seconds), u"absolute"_qs};
    co_await sendCommand(seek);
    if (disposed_ || generation != generation_) co_return;
    const QString pauseName = u"pause"_qs, play = u"no"_qs;
    co_await setPropertyAsync(pauseName, play);
    if (disposed_ || generation != generation_) co_return;

    armedAt_ = lastProgressAt_ = now();
    cancelResumeTimer();
    const milliseconds deadline = now() + options_.timing.resumeWindow;
    const double floor = seconds - double(options_.timing.resumeFloor.count()) / 1000.0;
    resumeTimer_ = new QTimer(this);
    resumeTimer_->setInterval(options_.timing.resumeCheck);
    connect(resumeTimer_, &QTimer::timeout, this, [this, deadline, floor, seconds] {
        if (now() > deadline || completed_) {
            cancelResumeTimer();
            return;
        }
        // Streams that ignore or undo the first seek are pushed back to the resume point.
        if (position_ < floor) fireCommand({u"seek"_qs, formatSeconds(seconds), u"absolute"_qs});
    });
    resumeTimer_->start();
}

void PlayerService::cancelResumeTimer() {
    if (!resumeTimer_) return;
    resumeTimer_->stop();
    resumeTimer_->deleteLater();
    resumeTimer_ = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Controls

QCoro::Task<> PlayerService::applyVolume(double volume, bool muted) {
    volume_ = std::clamp(std::isnan(volume) ? 0.0 : volume, 0.0, 100.0);
    muted_ = muted;
    co_await _reaplicarVolume();
}

QCoro::Task<> PlayerService::_reaplicarVolume() {
    const QString name = u"volume"_qs;
    const QString value = muted_ ? u"0"_qs : QString::number(volume_);
    co_await setPropertyAsync(name, value);
}

QCoro::Task<> PlayerService::playOrPause() {
    const QStringList cycle{u"cycle"_qs, u"pause"_qs};
    co_await sendCommand(cycle);
}

QCoro::Task<> PlayerService::seekBy(milliseconds delta) {
    double target = position_ + double(delta.count()) / 1000.0;
    if (target < 0)
        target = 0;
    else if (duration_ > 0 && target > duration_)
        target = duration_;
    const QStringList seek{u"seek"_qs, formatSeconds(target), u"absolute"_qs};
    co_await sendCommand(seek);
}

QCoro::Task<> PlayerService::seekTo(milliseconds target) {
    const QStringList seek{u"seek"_qs, formatSeconds(std::max(0.0, double(target.count()) / 1000.0)),
                           u"absolute"_qs};
    co_await sendCommand(seek);
}

void PlayerService::togglePause() {
    fireCommand({u"cycle"_qs, u"pause"_qs});
}

void PlayerService::seekToSeconds(double seconds) {
    fireCommand({u"seek"_qs, formatSeconds(std::max(0.0, seconds)), u"absolute"_qs});
}

void PlayerService::pause() {
    fireProperty(u"pause"_qs, u"yes"_qs);
}

void PlayerService::selectAudioTrack(const QString& id) {
    fireProperty(u"aid"_qs, id);
}

void PlayerService::selectSubtitleTrack(const QString& id) {
    fireProperty(u"sid"_qs, id);
}

void PlayerService::setRenderContextReady(bool ready) {
    if (renderReady_ == ready) return;
    renderReady_ = ready;
    if (!channelsClosed_) emit renderContextReadyChanged(ready);
    wakeConditionWaiters();
}

QVariantList PlayerService::audioTrackList() const {
    return toVariantList(audioTracks_);
}
QVariantList PlayerService::subtitleTrackList() const {
    return toVariantList(subtitleTracks_);
}

// ---------------------------------------------------------------------------------------------------------
// Stall watchdog

std::chrono::milliseconds PlayerService::now() const {
    return options_.clock();
}

void PlayerService::_armWatchdog() {
    setCompleted(false);
    lastPosition_ = 0.0;
    lastProgressAt_ = armedAt_ = now();
    stopWatchdog();
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(options_.timing.watchdogTick);
    connect(watchdog_, &QTimer::timeout, this, &PlayerService::_checkStall);
    watchdog_->start();
}

void PlayerService::stopWatchdog() {
    if (!watchdog_) return;
    // May run inside the timer's own tick (a stall handler that closes the screen).
    watchdog_->stop();
    watchdog_->deleteLater();
    watchdog_ = nullptr;
}

void PlayerService::_checkStall() {
    const milliseconds t = now();
    if (t - armedAt_ < options_.timing.watchdogGrace) return;
    if (playing_ && !completed_) {
        if (!(position_ > lastPosition_)) {
            if (t - lastProgressAt_ < options_.timing.stallAfter) return;
            lastProgressAt_ = t;
            if (!channelsClosed_) emit stalled();
            return;
        }
        lastPosition_ = position_;
    }
    lastProgressAt_ = t;
}

// ---------------------------------------------------------------------------------------------------------
// Engine events

bool PlayerService::event(QEvent* e) {
    if (e->type() == kWakeupEvent) {
        drainEvents();
        return true;
    }
    return QObject::event(e);
}

void PlayerService::drainEvents() {
    const QPointer<PlayerService> self(this);
    while (self && !disposed_) {
        // Keeps the core alive should a resumed coroutine dispose of the service mid-loop.
        const std::shared_ptr<MpvCore> core = core_;
        const mpv_event* ev = mpv_wait_event(core->handle(), 0);
        if (ev->event_id == MPV_EVENT_NONE) break;
        handleEvent(*ev);
    }
}

void PlayerService::handleEvent(const mpv_event& ev) {
    switch (ev.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
        if (ev.reply_userdata >= kFirstReplyId) finishReply(ev.reply_userdata, ev.error);
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(ev.data);
        handleProperty(ev.reply_userdata,
                       p->format == MPV_FORMAT_NODE ? static_cast<const mpv_node*>(p->data) : nullptr);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<const mpv_event_log_message*>(ev.data);
        handleLog(m->prefix, m->level, m->text);
        break;
    }
    case MPV_EVENT_START_FILE:
        if (pendingStarts_ > 0 && --pendingStarts_ == 0) fileStarted_ = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (pendingStarts_ == 0 && fileStarted_ && !frameShown_) {
            frameShown_ = true;
            if (!channelsClosed_) emit firstFrameShown();
            wakeConditionWaiters();
        }
        break;
    case MPV_EVENT_END_FILE: {
        // A live stream that the server ends arrives here (no keep-open); a replaced file ends with "stop".
        const auto* end = static_cast<const mpv_event_end_file*>(ev.data);
        if (end->reason == MPV_END_FILE_REASON_EOF && pendingStarts_ == 0) setCompleted(true);
        break;
    }
    default:
        break;
    }
}

void PlayerService::setCompleted(bool completed) {
    if (completed_ == completed) return;
    completed_ = completed;
    if (!channelsClosed_) emit completedChanged(completed);
}

void PlayerService::updateDiagnostics(const StreamDiagnostics::Patch& patch) {
    const bool wasBuffering = diagnostics_.buffering;
    diagnostics_ = diagnostics_.copyWith(patch);
    if (channelsClosed_) return;
    const StreamDiagnostics current = diagnostics_;
    emit diagnosticsChanged(current);
    if (wasBuffering != current.buffering) emit bufferingChanged(current.buffering);
}

void PlayerService::handleProperty(uint64_t id, const mpv_node* value) {
    if (channelsClosed_) return;
    switch (id) {
    case kVideoParams: {
        // Each picture carries its own formats: a software-decoded channel after a hardware-decoded
        // one must not keep showing the old decoder.
        StreamDiagnostics d = diagnostics_;
        const auto dw = nodeInt(mapValue(value, "dw")), w = nodeInt(mapValue(value, "w"));
        const auto dh = nodeInt(mapValue(value, "dh")), h = nodeInt(mapValue(value, "h"));
        d.width = (dw && *dw > 0) ? *dw : w.value_or(0);
        d.height = (dh && *dh > 0) ? *dh : h.value_or(0);
        d.pixelFormat = nodeString(mapValue(value, "pixelformat"));
        d.hardwareDecoder = nodeString(mapValue(value, "hw-pixelformat"));
        diagnostics_ = d;
        emit diagnosticsChanged(diagnostics_);
        break;
    }
    case kAudioParams: {
        StreamDiagnostics d = diagnostics_;
        d.audioChannels = nodeString(mapValue(value, "channels"));
        d.sampleRate = nodeInt(mapValue(value, "samplerate")).value_or(0);
        diagnostics_ = d;
        emit diagnosticsChanged(diagnostics_);
        break;
    }
    case kAudioBitrate:
        if (const auto bps = nodeDouble(value))
            updateDiagnostics({.audioBitrateKbps = *bps / 1000.0});
        else
            updateDiagnostics({});
        break;
    case kCacheTime:
        if (const auto s = nodeDouble(value))
            updateDiagnostics({.bufferedSeconds = std::floor(*s * 1000.0) / 1000.0});
        else
            updateDiagnostics({});
        break;
    case kPausedForCache:
        updateDiagnostics({.buffering = nodeFlag(value)});
        break;
    case kEofReached:
        // A late report about the file being replaced says nothing about the new one.
        if (value && pendingStarts_ == 0) setCompleted(nodeFlag(value));
        break;
    case kTimePos: {
        const double p = nodeDouble(value).value_or(0.0);
        if (p != position_) {
            position_ = p;
            emit positionChanged(p);
        }
        break;
    }
    case kDuration: {
        const double d = nodeDouble(value).value_or(0.0);
        if (d != duration_) {
            duration_ = d;
            emit durationChanged(d);
        }
        break;
    }
    case kPause: {
        const bool playing = !nodeFlag(value);
        if (playing != playing_) {
            playing_ = playing;
            emit playingChanged(playing);
        }
        break;
    }
    case kSeekable: {
        const bool seekable = nodeFlag(value);
        if (seekable != seekable_) {
            seekable_ = seekable;
            emit seekableChanged(seekable);
        }
        break;
    }
    case kTrackList: {
        QList<MediaTrack> audio{{u"auto"_qs, {}, {}}, {u"no"_qs, {}, {}}};
        QList<MediaTrack> subs = audio;
        if (value && value->format == MPV_FORMAT_NODE_ARRAY) {
            for (int i = 0; i < value->u.list->num; ++i) {
                const mpv_node* t = &value->u.list->values[i];
                const QString type = nodeString(mapValue(t, "type")).value_or(QString());
                MediaTrack track{nodeString(mapValue(t, "id")).value_or(QString()),
                                 nodeString(mapValue(t, "title")).value_or(QString()),
                                 nodeString(mapValue(t, "lang")).value_or(QString())};
                if (type == u"audio")
                    audio.append(track);
                else if (type == u"sub")
                    subs.append(track);
            }
        }
        if (audio != audioTracks_ || subs != subtitleTracks_) {
            audioTracks_ = audio;
            subtitleTracks_ = subs;
            emit tracksChanged();
        }
        break;
    }
    case kAid:
    case kSid: {
        const QString v = nodeString(value).value_or(u"no"_qs);
        QString& current = id == kAid ? audioTrack_ : subtitleTrack_;
        if (v != current) {
            current = v;
            if (id == kAid)
                emit audioTrackChanged(v);
            else
                emit subtitleTrackChanged(v);
        }
        break;
    }
    default:
        break;
    }
}

void PlayerService::handleLog(const char* prefix, const char* level, const char* text) {
    if (channelsClosed_ || std::strcmp(level, "error") != 0) return;
    const std::string_view module(prefix);
    const std::string_view message(text);
    const bool wanted = module == "file" || module == "stream" || module == "cplayer" || module == "vd" ||
                        module == "ad" || (module == "ffmpeg" && message.starts_with("tcp:"));
    if (!wanted) return;
    emit errorOccurred(QString::fromUtf8(text).trimmed());
}

} // namespace orbanix
