/*
 * Runs one PIN request at a time: askPin fills in the request and suspends until `finished`, and
 * submit or cancel ends it through close, which emits that signal with the PIN or with none.
 * Wrong-PIN pauses are kept per target in `tries_` and outlive the request, so closing and
 * reopening the dialog does not shorten them. Whether a PIN is the right one is decided by the
 * caller, which has to pass the result to reportWrongPin or reportRightPin for the pauses to work.
 */
#include "app/pin_prompt.h"

#include "shared/signal_wait.h"

#include <QPointer>

#include <algorithm>

namespace orbanix {

PinPrompt::PinPrompt(Clock clock, QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return QDateTime::currentDateTime(); };
    waitTicker_.setInterval(1000);
    connect(&waitTicker_, &QTimer::timeout, this, &PinPrompt::refreshWait);
}

QCoro::Task<std::optional<QString>> PinPrompt::askPin(QString title, QString description, bool confirmTwice,
                                                      QString target) {
    QPointer<PinPrompt> self(this);
    // One dialog at a time: a later request waits until the showing one closes.
    while (active_) {
        // Several requests may wait here, so `active_` is tested again after each wake-up: another
        // one may have taken the dialog first.
        co_await nextEmission(this, &PinPrompt::finished);
        if (!self) co_return std::nullopt;
    }
    active_ = true;
    title_ = std::move(title);
    description_ = std::move(description);
    confirmTwice_ = confirmTwice;
    target_ = std::move(target);
    setError({});
    emit requestChanged();
    emit waitSecondsChanged();
    if (waitSeconds() > 0) waitTicker_.start();
    const std::optional<QString> pin = co_await nextEmission(this, &PinPrompt::finished);
    co_return pin;
}

int PinPrompt::waitSeconds() const {
    return active_ ? waitSecondsFor(target_) : 0;
}

int PinPrompt::waitSecondsFor(const QString& target) const {
    if (target.isEmpty()) return 0;
    const auto it = tries_.constFind(target);
    if (it == tries_.cend() || !it->retryAt) return 0;
    const qint64 ms = clock_().msecsTo(*it->retryAt);
    // Rounds up, so 4001 ms left gives 5 and 1 ms still gives 1; 0 then means the pause is really
    // over.
    return ms > 0 ? int((ms + 999) / 1000) : 0;
}

QString PinPrompt::filterInput(const QString& text) {
    QString digits;
    for (QChar c : text) {
        // Only ASCII digits: other scripts' digits would hash to a PIN nobody can type again elsewhere.
        if (c >= u'0' && c <= u'9') digits.append(c);
        if (digits.size() == kPinLength) break;
    }
    return digits;
}

bool PinPrompt::completesOnInput(const QString& pin) const {
    return active_ && !confirmTwice_ && pin.size() == kPinLength && filterInput(pin) == pin;
}

bool PinPrompt::submit(const QString& pin, const QString& confirmation) {
    if (!active_) return false;
    if (waitSeconds() > 0) {
        setError(QStringLiteral("pin_wait"));
        return false;
    }
    const QString entered = pin.trimmed();
    if (entered.size() != kPinLength || filterInput(entered) != entered) {
        setError(QStringLiteral("pin_must_be_4"));
        return false;
    }
    if (confirmTwice_ && confirmation.trimmed() != entered) {
        setError(QStringLiteral("pin_incorrect"));
        return false;
    }
    close(entered);
    return true;
}

void PinPrompt::cancel() {
    if (active_) close(std::nullopt);
}

void PinPrompt::reportWrongPin(const QString& target) {
    if (target.isEmpty()) return;
    Tries& t = tries_[target];
    ++t.wrongInARow;
    if (t.wrongInARow < kFreeTries) return;
    // With the present constants the third wrong PIN in a row gives 5 s, the fourth 10 s, the
    // eighth 30 s, and later ones stay at 30 s.
    const auto pause = std::min(kPauseStep * (t.wrongInARow - kFreeTries + 1), kLongestPause);
    t.retryAt = clock_().addSecs(pause.count());
    waitTicker_.start();
    emit waitSecondsChanged();
}

void PinPrompt::reportRightPin(const QString& target) {
    if (tries_.remove(target) == 0) return;
    emit waitSecondsChanged();
}

void PinPrompt::close(std::optional<QString> pin) {
    // Cleared before `finished` goes out, because a waiting request that wakes on it tests this
    // flag.
    active_ = false;
    setError({});
    emit requestChanged();
    emit finished(std::move(pin));
}

void PinPrompt::setError(const QString& key) {
    if (error_ == key) return;
    error_ = key;
    emit errorChanged();
}

void PinPrompt::refreshWait() {
    const bool anyPause = std::any_of(tries_.cbegin(), tries_.cend(), [this](const Tries& t) {
        return t.retryAt && clock_().msecsTo(*t.retryAt) > 0;
    });
    // The ticker serves all targets, so it runs on while any of them is paused, even one not being
    // asked for.
    if (!anyPause) waitTicker_.stop();
    if (waitSeconds() == 0 && error_ == u"pin_wait") setError({});
    emit waitSecondsChanged();
}

} // namespace orbanix
