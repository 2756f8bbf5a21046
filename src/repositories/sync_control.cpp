/*
 * Collects the figures of one running sync or guide download and passes them on at a bounded pace.
 * The work calls enter() at each stage, then received(), addEntries() and setWaiting() as data
 * comes; each of these ends in _touch(), which emits at once or leaves the news to a timer.
 * Readers take a snapshot with progress(). Cancelling sets a flag that the work meets at its next
 * throwIfCancelled(), and signals the request in progress. The entry count and the cancel flag are
 * atomic, the other figures are plain members.
 */
#include "repositories/sync_control.h"

namespace orbanix {

namespace {

constexpr qint64 kRateWindowMs = 2000;

} // namespace

// The switch has no default, so a compiler can point out a stage added without a name; a value
// outside the enum gives an empty string.
QString syncStageName(SyncStage stage) {
    switch (stage) {
    case SyncStage::idle:
        return QStringLiteral("idle");
    case SyncStage::signingIn:
        return QStringLiteral("signing_in");
    case SyncStage::liveCategories:
        return QStringLiteral("live_categories");
    case SyncStage::liveChannels:
        return QStringLiteral("live_channels");
    case SyncStage::movieCategories:
        return QStringLiteral("movie_categories");
    case SyncStage::movies:
        return QStringLiteral("movies");
    case SyncStage::seriesCategories:
        return QStringLiteral("series_categories");
    case SyncStage::series:
        return QStringLiteral("series");
    case SyncStage::writingCache:
        return QStringLiteral("writing_cache");
    case SyncStage::downloading:
        return QStringLiteral("downloading");
    case SyncStage::reading:
        return QStringLiteral("reading");
    case SyncStage::guideDownloading:
        return QStringLiteral("guide_downloading");
    case SyncStage::guideReading:
        return QStringLiteral("guide_reading");
    }
    return {};
}

SyncCancelled::SyncCancelled()
    : std::runtime_error("Sincronização cancelada.") {}

QString ProviderStalled::messageFor(SyncStage stage) {
    QString what;
    switch (stage) {
    case SyncStage::signingIn:
        what = QStringLiteral("os dados da conta");
        break;
    case SyncStage::liveCategories:
        what = QStringLiteral("as categorias de canais");
        break;
    case SyncStage::liveChannels:
        what = QStringLiteral("os canais");
        break;
    case SyncStage::movieCategories:
        what = QStringLiteral("as categorias de filmes");
        break;
    case SyncStage::movies:
        what = QStringLiteral("os filmes");
        break;
    case SyncStage::seriesCategories:
        what = QStringLiteral("as categorias de séries");
        break;
    case SyncStage::series:
        what = QStringLiteral("as séries");
        break;
    case SyncStage::guideDownloading:
    case SyncStage::guideReading:
        what = QStringLiteral("o guia");
        break;
    // Stages without a noun of their own, such as downloading, reading or writingCache, speak of
    // the list.
    default:
        what = QStringLiteral("a lista");
        break;
    }
    return u"O provedor parou de responder enquanto enviava "_qs + what + u'.';
}

ProviderStalled::ProviderStalled(SyncStage stage)
    : std::runtime_error(messageFor(stage).toStdString())
    , stage_(stage) {}

SyncControl::SyncControl(QObject* parent)
    : QObject(parent) {
    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, &SyncControl::_emit);
    // Started here so that received() has a running clock even before the first enter().
    stageClock_.start();
}

void SyncControl::cancel() {
    // exchange() returns the former value, so of several callers just the first emits
    // cancelRequested.
    if (cancelled_.exchange(true)) return;
    emit cancelRequested();
}

void SyncControl::throwIfCancelled() const {
    if (cancelled_.load()) throw SyncCancelled();
}

void SyncControl::enter(SyncStage stage) {
    // Replacing the whole struct also clears the waiting flag and the rate of the stage before.
    // The samples and the clock must restart with it, since the samples hold times and byte counts
    // of one stage.
    progress_ = SyncProgress{.stage = stage};
    entries_.store(-1);
    samples_.clear();
    stageClock_.restart();
    emit stageEntered(stage);
    _touch();
}

void SyncControl::received(qint64 bytes, qint64 total) {
    const qint64 at = stageClock_.elapsed();
    progress_.bytes = bytes;
    // A length of zero or less counts as unknown, so fraction() has no zero to divide by.
    progress_.total = total > 0 ? total : -1;
    samples_.emplace_back(at, bytes);
    // Two samples stay however old they are, so a rate can still be worked out after a pause. With
    // samples at 0, 500 and 2600 ms the limit is 600: the first goes, the second stays, and the
    // rate spans 2100 ms.
    while (samples_.size() > 2 && samples_.front().first < at - kRateWindowMs)
        samples_.pop_front();
    const auto& [firstAt, firstBytes] = samples_.front();
    // A single sample, or several within the same millisecond, span no time and give rate 0.
    progress_.rate = at > firstAt ? double(bytes - firstBytes) * 1000.0 / double(at - firstAt) : 0.0;
    _touch();
}

void SyncControl::addEntries(qint64 count) {
    qint64 seen = entries_.load();
    // The swap is tried again when another thread changed the count meanwhile; a failed try
    // reloads `seen`. The first call starts from -1, taken as 0, so adding 50 gives 50 and not 49.
    while (!entries_.compare_exchange_weak(seen, (seen < 0 ? 0 : seen) + count)) {
    }
    // From a worker: the figure is picked up by the UI thread's next look.
    QMetaObject::invokeMethod(
        this, [this] { _touch(); }, Qt::QueuedConnection);
}

void SyncControl::setWaiting(bool waiting) {
    if (progress_.waiting == waiting) return;
    progress_.waiting = waiting;
    _touch();
}

SyncProgress SyncControl::progress() const {
    SyncProgress p = progress_;
    // The live count is kept in the atomic and joined to the copy here; progress_.entries itself
    // is not updated.
    p.entries = entries_.load();
    return p;
}

void SyncControl::_touch() {
    if (!lastEmit_.isValid() || lastEmit_.elapsed() >= kMinInterval.count()) {
        pending_.stop();
        _emit();
        return;
    }
    // With the last signal 30 ms ago the timer runs for 70 ms. Changes during that time leave it
    // running, and the one signal at its end stands for all of them, since listeners read the
    // figures afresh.
    if (!pending_.isActive()) pending_.start(int(kMinInterval.count() - lastEmit_.elapsed()));
}

void SyncControl::_emit() {
    lastEmit_.restart();
    emit progressChanged();
}

} // namespace orbanix
