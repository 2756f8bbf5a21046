/*
 * Runs one libmpv engine from Qt's event loop and lets coroutines await its answers. Requests go
 * out asynchronously under ids of their own; the engine's wakeup posts an event to the session,
 * which then takes engine events until none is left, resumes the coroutine whose answer came and
 * turns property reports into member values and signals. loadFile resets what is known of the old
 * file, and the entry id in its answer, matched against the start event, decides from when
 * position, duration and end reports count. close makes later requests fail at once and answers
 * the waiting ones from the event loop.
 */
#include "player/mpv_session.h"

#include "player/mpv_names.h"
#include "player/subtitle_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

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

// Observed properties, by reply id.
enum PropertyId : uint64_t {
    kVideoParams = 1,
    kAudioParams,
    kAudioBitrate,
    kCacheDuration,
    kPausedForCache,
    kEofReached,
    kTimePos,
    kDuration,
    kPause,
    kTrackList,
    kSeekable,
    kAid,
    kSid,
    kVideoCodec,
};
// Observed properties use ids 1 to 14, awaited requests begin at 1001, and 0 marks a request
// nobody waits for. handleEvent relies on these ranges staying apart.
constexpr uint64_t kFirstReplyId = 1000; // reply ids of requests start above the property ids

struct Observed {
    PropertyId id;
    const char* name;
};
// A property added here also needs a case in handleProperty, or its reports are dropped there.
// close walks the same table to stop observing.
constexpr Observed kObserved[] = {
    {kVideoParams, mpv::property::videoParams},
    {kAudioParams, mpv::property::audioParams},
    {kAudioBitrate, mpv::property::audioBitrate},
    {kCacheDuration, mpv::property::cacheDuration},
    {kPausedForCache, mpv::property::pausedForCache},
    {kEofReached, mpv::property::eofReached},
    {kTimePos, mpv::property::timePos},
    {kDuration, mpv::property::duration},
    {kPause, mpv::property::pause},
    {kTrackList, mpv::property::trackList},
    {kSeekable, mpv::property::seekable},
    {kAid, mpv::property::audioTrack},
    {kSid, mpv::property::subtitleTrack},
    {kVideoCodec, mpv::property::videoCodec},
};

// A null node or one that is not a map gives null, so lookups can be nested without checks between
// them. The result points into the engine's event data and must not be kept past the next
// mpv_wait_event.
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

// A double is cut toward zero: 25.9 gives 25.
std::optional<int64_t> nodeInt(const mpv_node* node) {
    if (!node) return std::nullopt;
    if (node->format == MPV_FORMAT_INT64) return node->u.int64;
    if (node->format == MPV_FORMAT_DOUBLE) return int64_t(node->u.double_);
    return std::nullopt;
}

// Numbers and flags become text too, so a track selection reads the same in whatever form it is
// reported: the integer 2 gives "2" and a cleared flag gives "no".
std::optional<QString> nodeString(const mpv_node* node) {
    if (!node) return std::nullopt;
    if (node->format == MPV_FORMAT_STRING) return QString::fromUtf8(node->u.string);
    if (node->format == MPV_FORMAT_INT64) return QString::number(node->u.int64);
    if (node->format == MPV_FORMAT_FLAG) return QString::fromLatin1(node->u.flag ? mpv::yes : mpv::no);
    return std::nullopt;
}

// An absent value, or one of another format, counts as false.
bool nodeFlag(const mpv_node* node) {
    if (!node) return false;
    if (node->format == MPV_FORMAT_FLAG) return node->u.flag != 0;
    if (node->format == MPV_FORMAT_INT64) return node->u.int64 != 0;
    return false;
}

QString name(mpv::Name n) {
    return QString::fromLatin1(n);
}

QString flag(bool on) {
    return name(on ? mpv::yes : mpv::no);
}

// Negative positions are raised to zero and three decimals are kept: 83.5 gives "83.500" and -2
// gives "0.000". QString::number writes a decimal point whatever the locale, as the engine
// expects.
QString formatSeconds(double seconds) {
    return QString::number(std::max(0.0, seconds), 'f', 3);
}

// The engine calls this from a thread of its own, where neither the session's members nor the
// engine's API may be used. postEvent may be called from any thread and hands the work to the
// session's thread; Qt deletes the event.
void wakeup(void* context) {
    QCoreApplication::postEvent(static_cast<MpvSession*>(context), new QEvent(kWakeupEvent));
}

// A null-terminated argument list for the C API. The pointers in argv point into utf8, so the
// struct must live until the call that takes them returns.
struct Argv {
    std::vector<QByteArray> utf8;
    std::vector<const char*> argv;
    explicit Argv(const QStringList& args) {
        utf8.reserve(size_t(args.size()));
        for (const QString& a : args)
            utf8.push_back(a.toUtf8());
        for (const QByteArray& a : utf8)
            argv.push_back(a.constData());
        argv.push_back(nullptr);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// StreamDiagnostics

StreamDiagnostics StreamDiagnostics::copyWith(const Patch& p) const {
    // Fields left empty in the patch keep their old value. A patch therefore cannot clear an
    // optional such as pixelFormat or codec; handleProperty assigns those directly when a report
    // may take them away.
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
    if (p.codec) d.codec = p.codec;
    return d;
}

QString StreamDiagnostics::resolutionLabel() const {
    // Both sides must be known; until then a dash is shown rather than "0 × 0".
    if (width <= 0 || height <= 0) return QStringLiteral("—");
    return QString::number(width) + QStringLiteral(" × ") + QString::number(height);
}

// Runs when the last shared owner lets go, which may be the session, the render link or a
// renderer. The call waits until the engine has shut down.
MpvCore::~MpvCore() {
    if (handle_) mpv_terminate_destroy(handle_);
}

// ---------------------------------------------------------------------------------------------------------
// Awaiters

bool MpvSession::ReplyAwaiter::await_ready() const {
    // Id 0 marks a request that failed before it was sent; its error is already in the awaiter. An
    // answer that came before anyone awaited it is found marked done, so the coroutine does not
    // suspend in either case.
    if (id == 0) return true;
    auto it = session->replies_.find(id);
    return it == session->replies_.end() || it->second.done;
}

void MpvSession::ReplyAwaiter::await_suspend(std::coroutine_handle<> handle) {
    session->replies_[id].waiter = handle;
}

int MpvSession::ReplyAwaiter::await_resume() {
    if (id == 0) return immediateError;
    auto it = session->replies_.find(id);
    // With no entry there is no answer to give, so the caller gets the same error as after a
    // close.
    if (it == session->replies_.end()) return MPV_ERROR_UNINITIALIZED;
    const int error = it->second.error;
    session->replies_.erase(it);
    return error;
}

// Suspends a coroutine until wakeConditionWaiters runs or the timeout passes, whichever is first.
// It does not say which of the two happened, so waitUntil checks the condition again.
struct MpvSession::ConditionAwaiter {
    MpvSession* session;
    milliseconds timeout;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto* timer = new QTimer(session);
        timer->setSingleShot(true);
        timer->setInterval(std::max(timeout, 0ms));
        MpvSession* s = session;
        QObject::connect(timer, &QTimer::timeout, s, [s, timer, handle] {
            // The timer's address identifies this wait in the list. The entry goes before the
            // resume, so that a later wake cannot resume the same handle twice, and deleteLater is
            // used because the timer is still delivering its signal.
            auto& waiters = s->conditionWaiters_;
            auto it = std::find_if(waiters.begin(), waiters.end(),
                                   [timer](const ConditionWaiter& w) { return w.timer == timer; });
            if (it == waiters.end()) return;
            waiters.erase(it);
            timer->deleteLater();
            handle.resume();
        });
        session->conditionWaiters_.push_back({handle, timer});
        timer->start();
    }
    void await_resume() const {}
};

void MpvSession::wakeConditionWaiters() {
    // The list is swapped out first, because a resumed coroutine may wait again and add itself to
    // conditionWaiters_ while this loop runs. Its new entry then stays for the next wake.
    std::vector<ConditionWaiter> waiters;
    waiters.swap(conditionWaiters_);
    // All timers are stopped before the first resume, so that none can fire for a handle from this
    // batch while an earlier one runs.
    for (const ConditionWaiter& w : waiters) {
        w.timer->stop();
        w.timer->deleteLater();
    }
    for (const ConditionWaiter& w : waiters)
        w.handle.resume();
}

QCoro::Task<bool> MpvSession::waitUntil(bool (MpvSession::*ready)() const, milliseconds timeout) {
    // A wake only says that something changed, so the condition is tested again and the wait goes
    // on with the time left: with a timeout of 5000 ms, a wake after 1200 ms that changes nothing
    // leaves 3800 ms. A condition that already holds returns without suspending, even with a zero
    // timeout.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!(this->*ready)()) {
        const milliseconds left = timeout - milliseconds(elapsed.elapsed());
        if (left <= 0ms) co_return false;
        co_await ConditionAwaiter{this, left};
    }
    // A wait that ends because the session closed reports false, like a timeout.
    co_return !closed_;
}

QCoro::Task<bool> MpvSession::waitForFirstFrame(milliseconds timeout) {
    return waitUntil(&MpvSession::frameWaitOver, timeout);
}

QCoro::Task<bool> MpvSession::waitForRenderContext(milliseconds timeout) {
    return waitUntil(&MpvSession::renderWaitOver, timeout);
}

// ---------------------------------------------------------------------------------------------------------
// Construction and teardown

MpvSession::MpvSession(Options options, QObject* parent)
    : QObject(parent) {
    qRegisterMetaType<StreamDiagnostics>();
    // mpv refuses to start under a locale whose decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* h = mpv_create();
    if (!h) throw PlayerException("mpv_create failed");
    core_ = std::make_shared<MpvCore>(h);

    // Results are not checked, so an option the engine refuses is passed over. These calls come
    // before mpv_initialize because some options, such as config, only take effect there.
    const auto set = [h](const char* name, const QString& value) {
        mpv_set_option_string(h, name, value.toUtf8().constData());
    };
    namespace option = mpv::option;
    namespace property = mpv::property;
    set(option::title, QStringLiteral("Orbanix Player"));
    set(property::demuxerMaxBytes, QLatin1String(kDemuxerBufferBytes));
    set(property::demuxerMaxBackBytes, QLatin1String(kDemuxerBufferBytes));
    set(property::demuxerLavfOptions, QLatin1String(kProtocolWhitelist));
    // Embedded: no user config, scripts, key bindings or on-screen controller; no yt-dlp (a downloaded
    // program that would run on every failed HTTP open).
    set(option::config, flag(false));
    set(option::loadScripts, flag(false));
    set(option::inputDefaultBindings, flag(false));
    set(option::inputVoKeyboard, flag(false));
    set(option::osc, flag(false));
    set(option::ytdl, flag(false));
    set(option::idle, flag(true));
    set(option::videoOutput, options.videoOutput);
    // An empty name leaves the choice of audio output to the engine.
    if (!options.audioOutput.isEmpty()) set(option::audioOutput, options.audioOutput);
#ifdef Q_OS_LINUX
    // Without a render node there is no GPU to share decoded frames with.
    if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty())
        set(option::gpuHwdecInterop, flag(false));
#endif

    // The destructor does not run for a constructor that throws; dropping core_ is what destroys
    // the handle here.
    if (mpv_initialize(h) < 0) {
        core_.reset();
        throw PlayerException("mpv_initialize failed");
    }
    // Warnings are needed as well as errors: handleLog reads the HTTP status from a warning.
    mpv_request_log_messages(h, "warn");
    mpv_set_wakeup_callback(h, wakeup, this);
    // Every property is asked for as a node, so a single handler can take whatever type the engine
    // reports. The engine also sends a first report for each one, which fills the initial state.
    for (const Observed& o : kObserved)
        mpv_observe_property(h, o.id, o.name, MPV_FORMAT_NODE);
}

MpvSession::~MpvSession() {
    close();
}

void MpvSession::close() {
    if (closed_) return;
    // Set before anything else, so that requests made from now on fail at once and a running
    // drainEvents loop stops.
    closed_ = true;
    mpv_handle* h = core_->handle();
    // Silence at once: the video item may keep the core alive until its render context goes.
    const char* stop[] = {mpv::command::stop, nullptr};
    mpv_command(h, stop);
    for (const Observed& o : kObserved)
        mpv_unobserve_property(h, o.id);
    // After this returns no wakeup call is running or will come; pending wakeup events die with us.
    mpv_set_wakeup_callback(h, nullptr, nullptr);
    // This gives up only the session's share. drainEvents may hold another while it handles an
    // event, and the renderer holds one until its context is freed.
    core_.reset();
    // Whoever waits on the engine hears of the close from the event loop, not from inside this call (the
    // owner may be mid-destruction), and not at all once this session is gone.
    QMetaObject::invokeMethod(
        this,
        [this] {
            answerAllWaiting();
            wakeConditionWaiters();
        },
        Qt::QueuedConnection);
}

QString MpvSession::errorText(int error) {
    return QString::fromUtf8(mpv_error_string(error));
}

// ---------------------------------------------------------------------------------------------------------
// Requests

uint64_t MpvSession::nextReplyId() {
    return kFirstReplyId + ++lastReplyId_;
}

MpvSession::ReplyAwaiter MpvSession::failed(int error) {
    return ReplyAwaiter{this, 0, error};
}

MpvSession::ReplyAwaiter MpvSession::send(const QStringList& args) {
    // A closed session has no core_, so this test must come before any use of the handle.
    if (closed_) return failed(MPV_ERROR_UNINITIALIZED);
    Argv argv(args);
    const uint64_t id = nextReplyId();
    // The entry is made before the command goes out, since finishReply drops an answer whose id it
    // cannot find. If the engine refuses the command at once no answer will come, so the entry is
    // removed and the awaiter carries the error itself.
    replies_[id] = Reply{};
    const int error = mpv_command_async(core_->handle(), id, argv.argv.data());
    if (error < 0) {
        replies_.erase(id);
        return failed(error);
    }
    return ReplyAwaiter{this, id};
}

MpvSession::ReplyAwaiter MpvSession::command(const QStringList& args) {
    return send(args);
}

MpvSession::ReplyAwaiter MpvSession::setProperty(const QString& name, const QString& value) {
    if (closed_) return failed(MPV_ERROR_UNINITIALIZED);
    const QByteArray n = name.toUtf8();
    QByteArray v = value.toUtf8();
    // For a string the engine expects a pointer to a char pointer, hence the address of data. It
    // copies the value before returning, so the local buffers may go while the answer is still
    // awaited.
    char* data = v.data();
    const uint64_t id = nextReplyId();
    replies_[id] = Reply{};
    const int error = mpv_set_property_async(core_->handle(), id, n.constData(), MPV_FORMAT_STRING, &data);
    if (error < 0) {
        replies_.erase(id);
        return failed(error);
    }
    return ReplyAwaiter{this, id};
}

void MpvSession::fireProperty(const QString& name, const QString& value) {
    if (closed_) return;
    const QByteArray n = name.toUtf8();
    QByteArray v = value.toUtf8();
    char* data = v.data();
    // Reply id 0: no answer is awaited.
    mpv_set_property_async(core_->handle(), 0, n.constData(), MPV_FORMAT_STRING, &data);
}

QCoro::Task<> MpvSession::setProperties(PropertyList properties) {
    // Everything is sent before the first wait, so the whole list takes about one round trip
    // instead of one for each property. The list is taken by value because the coroutine may
    // outlive the caller's argument.
    std::vector<ReplyAwaiter> sent;
    sent.reserve(properties.size());
    for (const auto& [name, value] : properties)
        sent.push_back(setProperty(name, value));
    for (ReplyAwaiter& reply : sent)
        co_await reply; // a property the engine refuses is skipped
}

QCoro::Task<int> MpvSession::loadFile(const QString& url, const QString& headerFields, bool paused) {
    if (closed_) co_return MPV_ERROR_UNINITIALIZED;
    // Requests run in the order sent: the pause state applies before the file starts, with no wait here.
    fireProperty(name(mpv::property::pause), flag(paused));
    // A QCoro task starts at once, so the code up to the last co_await runs within the caller's
    // call. url and headerFields are references and must not be read after that point.
    const QByteArray utf8Url = url.toUtf8();
    const QByteArray headers = headerFields.toUtf8();
    // The command is built as nodes so that the headers go in a map of per-file options, without
    // the quoting that a textual option list would need. The nodes point into the local buffers,
    // which must live until the call returns; the casts only satisfy the C types.
    mpv_node headerValue{.u = {.string = const_cast<char*>(headers.constData())},
                         .format = MPV_FORMAT_STRING};
    char* keys[] = {const_cast<char*>(mpv::property::httpHeaderFields)};
    mpv_node_list optionList{.num = 1, .values = &headerValue, .keys = keys};
    mpv_node args[4];
    args[0] = {.u = {.string = const_cast<char*>(mpv::command::loadFile)}, .format = MPV_FORMAT_STRING};
    args[1] = {.u = {.string = const_cast<char*>(utf8Url.constData())}, .format = MPV_FORMAT_STRING};
    args[2] = {.u = {.string = const_cast<char*>(mpv::command::replace)}, .format = MPV_FORMAT_STRING};
    args[3] = {.u = {.list = &optionList}, .format = MPV_FORMAT_NODE_MAP};
    mpv_node_list argList{.num = 4, .values = args, .keys = nullptr};
    mpv_node commandNode{.u = {.list = &argList}, .format = MPV_FORMAT_NODE_ARRAY};

    const uint64_t id = nextReplyId();
    replies_[id] = Reply{};
    // Only the answer to the latest load may name the current entry: if a second load starts
    // before the first is answered, the first answer still reaches its waiter but changes nothing
    // else.
    loadReply_ = id;
    // From here until the new entry is known, end events are ignored and position and duration
    // reports are held back instead of shown.
    currentEntry_ = -1;
    fileStarted_ = false;
    frameShown_ = false;
    pendingPosition_.reset();
    pendingDuration_.reset();
    httpStatus_ = 0;
    failureTexts_.clear();
    setEndReached(false);
    // The old file's figures must not count for the new one (a progress save would file them under its
    // key): both read 0 until the new file reports its own.
    setPosition(0.0);
    setDuration(0.0);
    const int error = mpv_command_node_async(core_->handle(), id, &commandNode);
    if (error < 0) {
        replies_.erase(id);
        co_return error;
    }
    co_return co_await ReplyAwaiter{this, id};
}

MpvSession::ReplyAwaiter MpvSession::seekTo(double seconds) {
    return send({name(mpv::command::seek), formatSeconds(seconds), name(mpv::command::absolute)});
}

MpvSession::ReplyAwaiter MpvSession::cyclePause() {
    return send({name(mpv::command::cycle), name(mpv::property::pause)});
}

MpvSession::ReplyAwaiter MpvSession::setPaused(bool paused) {
    return setProperty(name(mpv::property::pause), flag(paused));
}

MpvSession::ReplyAwaiter MpvSession::setVolume(double volume) {
    return setProperty(name(mpv::property::volume), QString::number(volume));
}

void MpvSession::firePause() {
    fireProperty(name(mpv::property::pause), flag(true));
}

// The answer to id 0 is dropped in handleEvent, so this can be called where nobody can wait.
void MpvSession::fireSeek(double seconds) {
    if (closed_) return;
    Argv argv({name(mpv::command::seek), formatSeconds(seconds), name(mpv::command::absolute)});
    mpv_command_async(core_->handle(), 0, argv.argv.data());
}

void MpvSession::fireAudioTrack(const QString& id) {
    fireProperty(name(mpv::property::audioTrack), id);
}

void MpvSession::fireSubtitleTrack(const QString& id) {
    fireProperty(name(mpv::property::subtitleTrack), id);
}

void MpvSession::applyFit(VideoFitMode fit) {
    // Fill stretches the picture to the window. Cover keeps its shape and crops: a 4:3 picture in
    // a 16:9 window takes the full width and loses some of its top and bottom. Any other mode
    // shows the whole picture with bars. Both properties are set each time, so nothing remains of
    // the mode before.
    fireProperty(name(mpv::property::keepAspect), flag(fit != VideoFitMode::fill));
    fireProperty(name(mpv::property::panScan), fit == VideoFitMode::cover ? u"1.0"_qs : u"0.0"_qs);
}

void MpvSession::applySubtitles(const SubtitleConfig& config) {
    for (const auto& [name, value] : mpvSubtitleOptions(config))
        fireProperty(name, value);
}

void MpvSession::setRenderContextReady(bool ready) {
    // Waiters are woken on the loss of the context too; they check the condition again and go on
    // waiting if it does not hold.
    if (renderReady_ == ready) return;
    renderReady_ = ready;
    if (!closed_) emit renderContextReadyChanged(ready);
    wakeConditionWaiters();
}

void MpvSession::finishReply(uint64_t id, int error, int64_t entryId) {
    auto it = replies_.find(id);
    if (it == replies_.end()) return;
    // The answer and the start event may come in either order. If entry 7 has already started when
    // the answer names 7, the file counts as started here and the held reports are applied;
    // otherwise the start event makes the match. This precedes the resume, so the coroutine
    // awaiting loadFile sees the new state.
    if (id == loadReply_ && error >= 0) {
        currentEntry_ = entryId;
        if (lastStartedEntry_ == entryId) {
            fileStarted_ = true;
            takePending();
        }
    }
    it->second.error = error;
    it->second.done = true;
    // With no waiter yet, the finished answer stays in the map for await_ready to find. The
    // resumed coroutine erases the entry in await_resume, so `it` must not be used after this
    // line.
    if (auto waiter = std::exchange(it->second.waiter, nullptr)) waiter.resume();
}

void MpvSession::answerAllWaiting() {
    // Handles are collected first, because each resumed coroutine erases its own entry from
    // replies_, which must not happen while the loop walks the map.
    std::vector<std::coroutine_handle<>> waiters;
    for (auto& [id, reply] : replies_) {
        reply.done = true;
        reply.error = MPV_ERROR_UNINITIALIZED;
        if (reply.waiter) waiters.push_back(std::exchange(reply.waiter, nullptr));
    }
    for (auto w : waiters)
        w.resume();
}

// ---------------------------------------------------------------------------------------------------------
// Engine events

bool MpvSession::event(QEvent* e) {
    if (e->type() == kWakeupEvent) {
        drainEvents();
        return true;
    }
    return QObject::event(e);
}

void MpvSession::drainEvents() {
    // An event may resume a coroutine that destroys the session, so self is tested before any
    // member is read again.
    const QPointer<MpvSession> self(this);
    while (self && !closed_) {
        // Keeps the core alive should a resumed coroutine close the session mid-loop.
        const std::shared_ptr<MpvCore> core = core_;
        // A timeout of 0 returns at once, so the event loop is not held up. One wakeup can stand
        // for several events, hence the loop until none is left. The event is valid only until the
        // next call.
        const mpv_event* ev = mpv_wait_event(core->handle(), 0);
        if (ev->event_id == MPV_EVENT_NONE) break;
        handleEvent(*ev);
    }
}

void MpvSession::handleEvent(const mpv_event& ev) {
    switch (ev.event_id) {
    case MPV_EVENT_COMMAND_REPLY: {
        if (ev.reply_userdata < kFirstReplyId) break;
        int64_t entry = -1;
        // Only an answer with an entry id in its result, as loadfile gives, yields a number here;
        // the others pass -1, which finishReply uses for nothing but a load.
        if (ev.error >= 0 && ev.data)
            entry = nodeInt(mapValue(&static_cast<const mpv_event_command*>(ev.data)->result,
                                     mpv::field::playlistEntryId))
                        .value_or(-1);
        finishReply(ev.reply_userdata, ev.error, entry);
        break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
        if (ev.reply_userdata >= kFirstReplyId) finishReply(ev.reply_userdata, ev.error, -1);
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(ev.data);
        // A property that has no value at the moment arrives without a node and is passed on as
        // null, which handleProperty reads as zero, false or absent.
        handleProperty(ev.reply_userdata,
                       p->format == MPV_FORMAT_NODE ? static_cast<const mpv_node*>(p->data) : nullptr);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<const mpv_event_log_message*>(ev.data);
        handleLog(m->prefix, m->level, m->text);
        break;
    }
    case MPV_EVENT_START_FILE: {
        const auto* start = static_cast<const mpv_event_start_file*>(ev.data);
        lastStartedEntry_ = start->playlist_entry_id;
        // What was reported before this start belongs to the file before it.
        pendingPosition_.reset();
        pendingDuration_.reset();
        // This is the case where the loadfile answer came first and has already named the entry.
        if (currentEntry_ >= 0 && lastStartedEntry_ == currentEntry_) fileStarted_ = true;
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        // The engine sends this after every seek as well, so frameShown_ limits firstFrame to once
        // per load. fileStarted_ keeps out a restart that still belongs to the file being
        // replaced.
        if (fileStarted_ && !frameShown_) {
            frameShown_ = true;
            emit firstFrame();
            wakeConditionWaiters();
        }
        break;
    case MPV_EVENT_END_FILE: {
        // A live stream that the server ends arrives here (no keep-open); a replaced file ends with "stop".
        const auto* end = static_cast<const mpv_event_end_file*>(ev.data);
        // The end of a replaced file must not be taken for the end of the new one. Of the current
        // file's endings only end of file and error are reported; a stop says nothing.
        if (currentEntry_ < 0 || end->playlist_entry_id != currentEntry_) break;
        if (end->reason == MPV_END_FILE_REASON_EOF) {
            setEndReached(true);
            emit currentFileEnded(false);
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
            emit currentFileEnded(true);
        }
        break;
    }
    default:
        break;
    }
}

void MpvSession::setEndReached(bool reached) {
    if (endReached_ == reached) return;
    endReached_ = reached;
    if (!closed_) emit endReachedChanged(reached);
}

void MpvSession::setPosition(double p) {
    if (p == position_) return;
    position_ = p;
    if (!closed_) emit positionChanged(p);
}

void MpvSession::setDuration(double d) {
    if (d == duration_) return;
    duration_ = d;
    if (!closed_) emit durationChanged(d);
}

void MpvSession::takePending() {
    // Duration goes first, so that a listener to positionChanged already finds the new file's
    // duration. The exchange empties each held value, so it is applied once.
    if (pendingDuration_) setDuration(*std::exchange(pendingDuration_, std::nullopt));
    if (pendingPosition_) setPosition(*std::exchange(pendingPosition_, std::nullopt));
}

void MpvSession::updateDiagnostics(const StreamDiagnostics& next) {
    // The old flag is read before it is overwritten. diagnosticsChanged goes out on every call,
    // bufferingChanged only when that flag flips, and both after the new figures are stored.
    const bool wasBuffering = diagnostics_.buffering;
    diagnostics_ = next;
    emit diagnosticsChanged(diagnostics_);
    if (wasBuffering != next.buffering) emit bufferingChanged(next.buffering);
}

void MpvSession::handleProperty(uint64_t id, const mpv_node* value) {
    if (closed_) return;
    switch (id) {
    case kVideoParams: {
        // Each picture carries its own formats: a software-decoded channel after a hardware-decoded
        // one must not keep showing the old decoder.
        StreamDiagnostics d = diagnostics_;
        // The display size allows for pixels that are not square: a picture stored as 720 × 576
        // with a display width of 1024 is reported as 1024 × 576. The stored size is used when the
        // display size is missing or not positive.
        const auto dw = nodeInt(mapValue(value, mpv::field::displayWidth)),
                   w = nodeInt(mapValue(value, mpv::field::width));
        const auto dh = nodeInt(mapValue(value, mpv::field::displayHeight)),
                   h = nodeInt(mapValue(value, mpv::field::height));
        d.width = int((dw && *dw > 0) ? *dw : w.value_or(0));
        d.height = int((dh && *dh > 0) ? *dh : h.value_or(0));
        d.pixelFormat = nodeString(mapValue(value, mpv::field::pixelFormat));
        d.hardwareDecoder = nodeString(mapValue(value, mpv::field::hardwarePixelFormat));
        updateDiagnostics(d);
        break;
    }
    case kAudioParams: {
        StreamDiagnostics d = diagnostics_;
        d.audioChannels = nodeString(mapValue(value, mpv::field::channels));
        d.sampleRate = int(nodeInt(mapValue(value, mpv::field::sampleRate)).value_or(0));
        updateDiagnostics(d);
        break;
    }
    case kAudioBitrate:
        // Bits become kilobits, so 128000 gives 128. Without a value the last figure stays, though
        // listeners are still notified.
        if (const auto bps = nodeDouble(value))
            updateDiagnostics(diagnostics_.copyWith({.audioBitrateKbps = *bps / 1000.0}));
        else
            updateDiagnostics(diagnostics_);
        break;
    case kCacheDuration:
        // Cut down to whole milliseconds: 12.3456 gives 12.345.
        if (const auto s = nodeDouble(value))
            updateDiagnostics(diagnostics_.copyWith({.bufferedSeconds = std::floor(*s * 1000.0) / 1000.0}));
        else
            updateDiagnostics(diagnostics_);
        break;
    case kPausedForCache:
        updateDiagnostics(diagnostics_.copyWith({.buffering = nodeFlag(value)}));
        break;
    case kEofReached:
        // A late report about the file being replaced says nothing about the new one.
        if (value && fileStarted_) setEndReached(nodeFlag(value));
        break;
    case kTimePos: {
        // Until the loadfile answer names the file that started, a report may still be the old file's.
        const double p = nodeDouble(value).value_or(0.0);
        if (fileStarted_)
            setPosition(p);
        else
            pendingPosition_ = p;
        break;
    }
    case kDuration: {
        const double d = nodeDouble(value).value_or(0.0);
        if (fileStarted_)
            setDuration(d);
        else
            pendingDuration_ = d;
        break;
    }
    case kVideoCodec: {
        // "h264 (H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)": the short name is enough for the panel.
        std::optional<QString> codec = nodeString(value);
        if (codec) codec = codec->section(u' ', 0, 0);
        StreamDiagnostics d = diagnostics_;
        // An empty name is stored as no codec. Assigning it directly, not through copyWith, lets a
        // missing value clear the codec of the file before.
        d.codec = codec && !codec->isEmpty() ? codec : std::nullopt;
        if (d != diagnostics_) updateDiagnostics(d);
        break;
    }
    case kPause: {
        // This follows the pause property alone; a stall to refill the cache shows as buffering
        // and leaves playing_ as it is.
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
        // Both lists open with the engine's own choice and "no", so they are never empty, even
        // with no file loaded. The subtitle list is copied before any track is added to the audio
        // one.
        QList<MediaTrack> audio{{name(mpv::automatic), {}, {}}, {name(mpv::no), {}, {}}};
        QList<MediaTrack> subs = audio;
        if (value && value->format == MPV_FORMAT_NODE_ARRAY) {
            for (int i = 0; i < value->u.list->num; ++i) {
                const mpv_node* t = &value->u.list->values[i];
                // Missing fields become empty strings, and a track of any other type, such as
                // video, goes into neither list.
                const QString type = nodeString(mapValue(t, mpv::field::trackType)).value_or(QString());
                MediaTrack track{nodeString(mapValue(t, mpv::field::trackId)).value_or(QString()),
                                 nodeString(mapValue(t, mpv::field::trackTitle)).value_or(QString()),
                                 nodeString(mapValue(t, mpv::field::trackLanguage)).value_or(QString())};
                if (type == QLatin1String(mpv::field::audioType))
                    audio.append(track);
                else if (type == QLatin1String(mpv::field::subtitleType))
                    subs.append(track);
            }
        }
        // The engine may report the list again with nothing new in it; comparing first spares
        // listeners a needless rebuild.
        if (audio != audioTracks_ || subs != subtitleTracks_) {
            audioTracks_ = audio;
            subtitleTracks_ = subs;
            emit tracksChanged();
        }
        break;
    }
    case kAid:
    case kSid: {
        // No value counts as no track. Otherwise the text has the same form as the ids in the
        // track lists, so the two can be compared directly.
        const QString v = nodeString(value).value_or(name(mpv::no));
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

void MpvSession::handleLog(const char* prefix, const char* level, const char* text) {
    if (closed_) return;
    const std::string_view module(prefix);
    const std::string_view message(text);
    // The provider's refusal ("http: HTTP error 509 Bandwidth Limit Exceeded") comes as a warning.
    if (module == "ffmpeg") {
        // This comes before the level test below, which would drop the warning. "HTTP error 509"
        // stores 509; a later match replaces it, and the next loadFile sets it back to 0.
        static const QRegularExpression status(QStringLiteral("HTTP error (\\d{3})"));
        const QRegularExpressionMatch m = status.match(QString::fromUtf8(text));
        if (m.hasMatch()) httpStatus_ = m.captured(1).toInt();
    }
    if (std::strcmp(level, "error") != 0) return;
    // Of the ffmpeg module's errors only those that begin with "tcp:" are passed on; the other
    // modules named here are taken whole.
    const bool wanted = module == "file" || module == "stream" || module == "cplayer" || module == "vd" ||
                        module == "ad" || (module == "ffmpeg" && message.starts_with("tcp:"));
    if (!wanted) return;
    // Engine log lines end with a line break, which is removed. The texts add up until the next
    // loadFile clears them, while each one is also signalled as it comes.
    const QString trimmed = QString::fromUtf8(text).trimmed();
    failureTexts_ << trimmed;
    emit errorOccurred(trimmed);
}

} // namespace orbanix
