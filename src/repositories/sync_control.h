#pragma once

// What one catalog sync or guide download is doing, and the way to stop it. Whoever starts the work makes
// a `SyncControl` and hands it down to the source and its client: they say which stage runs and how many
// bytes and entries came, and stop at the next step once it is cancelled (the request running is
// aborted at once). The screens follow `progressChanged`, which fires at most ten times a second, besides
// once at each new stage. Lives on the UI thread; only `addEntries` may be called from a worker.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <utility>

namespace orbanix {

enum class SyncStage {
    idle,
    signingIn,
    liveCategories,
    liveChannels,
    movieCategories,
    movies,
    seriesCategories,
    series,
    writingCache,
    downloading, // an M3U list
    reading,
    guideDownloading,
    guideReading,
};

// Stable names of the stages ("movies", "guide_downloading"), for translations and tests.
QString syncStageName(SyncStage stage);

struct SyncProgress {
    SyncStage stage = SyncStage::idle;
    qint64 bytes = 0;     // received in this stage
    qint64 total = -1;    // the answer's length; -1 when the provider sent none
    qint64 entries = -1;  // records read so far; -1 when the reader does not count them
    double rate = 0;      // bytes per second over the last seconds
    bool waiting = false; // waiting for a connection of the account, or for the time the provider asked

    // 0..1 when the length is known, else -1.
    double fraction() const { return total > 0 ? std::min(1.0, double(bytes) / double(total)) : -1.0; }
    bool operator==(const SyncProgress&) const = default;
};

// The user stopped the sync. Nothing was written.
class SyncCancelled : public std::runtime_error {
public:
    SyncCancelled();
};

// The provider sent no byte for the stall limit during `stage`. what() is the Portuguese message naming
// what was being sent ("O provedor parou de responder enquanto enviava os filmes.").
class ProviderStalled : public std::runtime_error {
public:
    explicit ProviderStalled(SyncStage stage);
    SyncStage stage() const { return stage_; }
    static QString messageFor(SyncStage stage);

private:
    SyncStage stage_;
};

class SyncControl : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStallLimit{std::chrono::seconds(30)};
    static constexpr std::chrono::milliseconds kMinInterval{100};

    explicit SyncControl(QObject* parent = nullptr);

    // Stops the work at its next step and aborts the request running. Idempotent.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // Throws SyncCancelled once cancelled.
    void throwIfCancelled() const;

    // A new stage: its figures start from zero.
    void enter(SyncStage stage);
    // Bytes of the stage's answer so far, of `total` (-1: unknown).
    void received(qint64 bytes, qint64 total);
    // Records read so far in this stage; safe from any thread.
    void addEntries(qint64 count);
    void setWaiting(bool waiting);

    SyncProgress progress() const;
    SyncStage stage() const { return progress_.stage; }

signals:
    // The figures changed; at most once every kMinInterval.
    void progressChanged();
    // A new stage began; every stage is told, however quickly the next one follows.
    void stageEntered(orbanix::SyncStage stage);
    void cancelRequested();

private:
    void _touch();
    void _emit();

    SyncProgress progress_;
    std::atomic<bool> cancelled_{false};
    std::atomic<qint64> entries_{-1};
    // The moving rate: bytes received at moments of the last two seconds.
    std::deque<std::pair<qint64, qint64>> samples_; // (ms since the stage began, bytes)
    QElapsedTimer stageClock_;
    QElapsedTimer lastEmit_;
    QTimer pending_; // the figure held back by the interval, told when it ends
};

} // namespace orbanix
