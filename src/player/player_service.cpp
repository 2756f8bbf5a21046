#include "player/player_service.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orbanix {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

std::chrono::milliseconds steadyNow() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

double seconds(milliseconds t) {
    return double(t.count()) / 1000.0;
}

// How long after a failed file the engine's texts about it have arrived (they come behind its end).
constexpr std::chrono::milliseconds kFailureTextsDelay{50};

// An on-demand stream that ends more than this before its known duration was cut, not finished.
constexpr double kCutMargin = 5.0;

// What providers write when they refuse a stream for the account's connection limit.
bool namesConnectionLimit(const QString& text) {
    const QString t = text.toLower();
    return t.contains(u"max connection") || t.contains(u"maximum connection") ||
           t.contains(u"max_connection") || t.contains(u"connection limit") ||
           t.contains(u"too many connection") || t.contains(u"maximum number of connection");
}

} // namespace

PlayerService::PlayerService(PlayerOptions options, QObject* parent)
    : PlaybackEngine(parent)
    , options_(std::move(options))
    , session_(new MpvSession({options_.videoOutput, options_.audioOutput}, this))
    , watchdog_(options_.timing.watchdogGrace, options_.timing.stallAfter)
    , resume_(options_.timing.resumeWindow, options_.timing.resumeFloor)
    , watchdogTimer_(new QTimer(this))
    , resumeTimer_(new QTimer(this)) {
    if (!options_.clock) options_.clock = steadyNow;
    watchdog_.arm(now());
    watchdogTimer_->setInterval(options_.timing.watchdogTick);
    connect(watchdogTimer_, &QTimer::timeout, this, &PlayerService::_checkStall);
    resumeTimer_->setInterval(options_.timing.resumeCheck);
    connect(resumeTimer_, &QTimer::timeout, this, &PlayerService::resumeTick);

    MpvSession* s = session_;
    connect(s, &MpvSession::positionChanged, this, &PlaybackEngine::positionChanged);
    connect(s, &MpvSession::durationChanged, this, &PlaybackEngine::durationChanged);
    connect(s, &MpvSession::playingChanged, this, &PlaybackEngine::playingChanged);
    connect(s, &MpvSession::endReachedChanged, this, &PlayerService::onEndReached);
    connect(s, &MpvSession::currentFileEnded, this, &PlayerService::onFileEnded);
    connect(s, &MpvSession::bufferingChanged, this, &PlaybackEngine::bufferingChanged);
    connect(s, &MpvSession::tracksChanged, this, &PlaybackEngine::tracksChanged);
    connect(s, &MpvSession::audioTrackChanged, this, &PlaybackEngine::audioTrackChanged);
    connect(s, &MpvSession::subtitleTrackChanged, this, &PlaybackEngine::subtitleTrackChanged);
    connect(s, &MpvSession::diagnosticsChanged, this, &PlaybackEngine::diagnosticsChanged);
    connect(s, &MpvSession::errorOccurred, this, &PlaybackEngine::errorOccurred);
    connect(s, &MpvSession::firstFrame, this, &PlaybackEngine::firstFrameShown);
    connect(s, &MpvSession::seekableChanged, this, &PlayerService::seekableChanged);
    connect(s, &MpvSession::renderContextReadyChanged, this, &PlayerService::renderContextReadyChanged);
}

PlayerService::~PlayerService() {
    dispose();
}

void PlayerService::dispose() {
    if (disposed_) return;
    disposed_ = true;
    watchdogTimer_->stop();
    stopResumeChecks();
    session_->close();
}

// ---------------------------------------------------------------------------------------------------------
// Opening

QCoro::Task<> PlayerService::open(Mode mode, QString address, StreamHeaders headers, bool paused,
                                  uint64_t generation) {
    stopResumeChecks();
    StreamAddress target = splitStreamAddress(address);
    for (const auto& h : headers)
        target.headers.append(h); // later fields of a name win
    const QString fields = httpHeaderFieldList(target.headers);
    // The new stream has not finished, and the old one's watchdog must not speak for it.
    current_ = mode;
    address_ = target;
    watchdogTimer_->stop();
    if (std::exchange(completed_, false)) emit completedChanged(false);

    // Requests run in the order sent, so the tuning, the file and the volume go out together and the
    // answers are awaited afterwards: an open costs one round trip to the engine, not one per property.
    std::optional<QCoro::Task<>> tuning;
    if (mode != tunedFor_) {
        tunedFor_ = mode;
        const PropertyList properties = mode == Mode::live ? liveTuning() : vodTuning();
        tuning.emplace(session_->setProperties(properties));
    }
    // Frames need the video item's render context; a file loaded before it exists loses its video.
    if (options_.videoOutput == u"libmpv" && !session_->renderContextReady()) {
        const milliseconds wait = options_.timing.renderContextTimeout;
        co_await session_->waitForRenderContext(wait);
        if (disposed_ || generation != generation_) co_return;
    }
    QCoro::Task<int> loading = session_->loadFile(target.url, fields, paused);
    const double level = muted_ ? 0.0 : volume_;
    auto volume = session_->setVolume(level);
    const int error = co_await loading;
    if (disposed_) co_return;
    co_await volume;
    if (tuning) co_await std::move(*tuning);
    if (disposed_ || generation != generation_) co_return;
    if (error < 0) {
        // The engine may keep half the tuning of a refused open; the next open sends it again.
        tunedFor_ = Mode::none;
        throw PlayerException(MpvSession::errorText(error).toStdString());
    }
    _armWatchdog();
}

QCoro::Task<> PlayerService::openLive(const QString& url, const StreamHeaders& headers) {
    // Copied before the first suspension: the caller's values may be temporaries.
    QString address = url;
    StreamHeaders extra = headers;
    if (disposed_) co_return;
    const uint64_t generation = ++generation_;
    co_await open(Mode::live, std::move(address), std::move(extra), false, generation);
}

QCoro::Task<> PlayerService::openVod(const QString& url, std::optional<milliseconds> resume,
                                     const StreamHeaders& headers) {
    QString address = url;
    StreamHeaders extra = headers;
    if (disposed_) co_return;
    const uint64_t generation = ++generation_;
    if (resume && *resume < 1000ms) resume.reset();
    co_await open(Mode::vod, std::move(address), std::move(extra), resume.has_value(), generation);
    if (disposed_ || generation != generation_) co_return;
    if (resume) _resumeAfterFirstFrame(*resume, generation);
}

QCoro::Task<> PlayerService::_resumeAfterFirstFrame(milliseconds target, uint64_t generation) {
    const milliseconds timeout = options_.timing.firstFrameTimeout;
    co_await session_->waitForFirstFrame(timeout);
    // A later open owns the engine now; this target belongs to the previous file.
    if (disposed_ || generation != generation_) co_return;
    co_await session_->seekTo(seconds(target));
    if (disposed_ || generation != generation_) co_return;
    co_await session_->setPaused(false);
    if (disposed_ || generation != generation_) co_return;
    // The grace period starts again from the seek.
    watchdog_.restartGrace(now());
    resume_.start(target, now());
    resumeTimer_->start();
}

void PlayerService::resumeTick() {
    switch (resume_.tick(now(), completed(), position())) {
    case ResumeSequence::Step::idle:
        resumeTimer_->stop();
        break;
    case ResumeSequence::Step::seekAgain:
        // Streams that ignore or undo the first seek are pushed back to the resume point.
        session_->fireSeek(seconds(resume_.target()));
        break;
    case ResumeSequence::Step::keep:
        break;
    }
}

void PlayerService::stopResumeChecks() {
    resume_.cancel();
    resumeTimer_->stop();
}

void PlayerService::userSeek() {
    stopResumeChecks();
    watchdog_.progressed(now());
}

// ---------------------------------------------------------------------------------------------------------
// Ends before the end

void PlayerService::onEndReached(bool reached) {
    if (disposed_) return;
    if (!reached) {
        // Sought back from the end.
        if (std::exchange(completed_, false)) emit completedChanged(false);
        return;
    }
    if (current_ != Mode::vod) return; // a live stream's end is told by onFileEnded
    // Well short of a known duration the transfer was cut: not an end.
    const double d = duration();
    if (d > 0 && position() < d - kCutMargin) {
        interrupt(Interruption::cut);
        return;
    }
    if (completed_) return;
    completed_ = true;
    emit completedChanged(true);
}

void PlayerService::onFileEnded(bool failed) {
    if (disposed_) return;
    if (!failed) {
        // A live stream has no end of its own: the server dropped it.
        if (current_ == Mode::live) interrupt(Interruption::ended);
        return;
    }
    // The engine's texts about the failure may still be on their way behind this event.
    const uint64_t generation = generation_;
    QTimer::singleShot(kFailureTextsDelay, this, [this, generation] {
        if (disposed_ || generation != generation_) return;
        const int status = session_->httpStatus();
        if (status == 458 || status == 509 || namesConnectionLimit(session_->failureTexts().join(u' '))) {
            interrupt(Interruption::tooManyConnections);
            return;
        }
        // A refusal whose status says nothing of its own (401 is not even logged): its answer may.
        if (status == 0 || status == 401 || status == 403 || status == 404 || status == 503) {
            probeRefusal(generation);
            return;
        }
        interrupt(Interruption::failed);
    });
}

void PlayerService::interrupt(Interruption why) {
    // Nothing moves until the next open; the screen decides when that is.
    watchdogTimer_->stop();
    stopResumeChecks();
    emit interrupted(why);
}

void PlayerService::probeRefusal(uint64_t generation) {
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(address_.url)};
    request.setRawHeader("User-Agent", kPlayerUserAgent);
    for (const auto& [name, value] : address_.headers)
        request.setRawHeader(name, value);
    request.setTransferTimeout(3000);
    QNetworkReply* reply = network_->get(request);
    // Only the start of an answer is read: a provider that now sends the stream is not a refusal.
    const auto settle = [this, reply, generation] {
        if (reply->property("settled").toBool()) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool refused = status >= 400;
        if (!refused && status != 0) {
            reply->setProperty("settled", true);
            reply->abort();
        } else if (!reply->isFinished()) {
            return;
        }
        reply->setProperty("settled", true);
        const QString body = QString::fromUtf8(reply->read(4096));
        reply->deleteLater();
        if (disposed_ || generation != generation_) return;
        interrupt(refused && namesConnectionLimit(body) ? Interruption::tooManyConnections
                                                        : Interruption::failed);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, settle);
    connect(reply, &QNetworkReply::finished, this, settle);
}

// ---------------------------------------------------------------------------------------------------------
// Controls

QCoro::Task<> PlayerService::applyVolume(double volume, bool muted) {
    volume_ = std::clamp(std::isnan(volume) ? 0.0 : volume, 0.0, 100.0);
    muted_ = muted;
    co_await session_->setVolume(muted_ ? 0.0 : volume_);
}

QCoro::Task<> PlayerService::playOrPause() {
    co_await session_->cyclePause();
}

QCoro::Task<> PlayerService::seekBy(milliseconds delta) {
    double target = position() + seconds(delta);
    if (target < 0)
        target = 0;
    else if (duration() > 0 && target > duration())
        target = duration();
    userSeek();
    co_await session_->seekTo(target);
}

QCoro::Task<> PlayerService::seekTo(milliseconds target) {
    userSeek();
    co_await session_->seekTo(seconds(target));
}

void PlayerService::applyFit(VideoFitMode fit) {
    session_->applyFit(fit);
}

void PlayerService::applySubtitles(const SubtitleConfig& config) {
    session_->applySubtitles(config);
}

void PlayerService::togglePause() {
    playOrPause();
}

void PlayerService::seekToSeconds(double s) {
    userSeek();
    session_->fireSeek(s);
}

void PlayerService::pause() {
    session_->firePause();
}

void PlayerService::selectAudioTrack(const QString& id) {
    session_->fireAudioTrack(id);
}

void PlayerService::selectSubtitleTrack(const QString& id) {
    session_->fireSubtitleTrack(id);
}

// ---------------------------------------------------------------------------------------------------------
// Stall watchdog

void PlayerService::_armWatchdog() {
    watchdog_.arm(now());
    watchdogTimer_->start();
}

void PlayerService::_checkStall() {
    if (disposed_) return;
    if (watchdog_.check(now(), playing(), completed(), position())) emit stalled();
}

} // namespace orbanix
