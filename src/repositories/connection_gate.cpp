/*
 * Counts open connections per account and makes requests wait for a free one. acquire() loops on
 * released() until mayTake() agrees, then counts the connection and returns a Slot; the Slot's end
 * calls _give(), which lowers the count and wakes the waiters to check again.
 */
#include "repositories/connection_gate.h"

#include "repositories/sync_control.h"
#include "shared/signal_wait.h"

#include <algorithm>
#include <utility>

namespace orbanix {

ConnectionGate::Slot::Slot(ConnectionGate* gate, QString account)
    : gate_(gate)
    , account_(std::move(account)) {}

ConnectionGate::Slot::Slot(Slot&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr))
    , account_(std::move(other.account_)) {}

ConnectionGate::Slot& ConnectionGate::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        release();
        gate_ = std::exchange(other.gate_, nullptr);
        account_ = std::move(other.account_);
    }
    return *this;
}

ConnectionGate::Slot::~Slot() {
    release();
}

void ConnectionGate::Slot::release() {
    // Emptying gate_ first makes a second release do nothing; a gate already destroyed reads as
    // null too.
    if (const QPointer<ConnectionGate> gate = std::exchange(gate_, nullptr)) gate->_give(account_);
}

ConnectionGate::ConnectionGate(QObject* parent)
    : QObject(parent) {}

QCoro::Task<ConnectionGate::Slot> ConnectionGate::acquire(QString account, int limit, Priority priority,
                                                          SyncControl* control) {
    const int allowed = std::max(1, limit);
    const QPointer<ConnectionGate> self(this);
    const QPointer<SyncControl> watched(control);
    const bool playback = priority == Priority::playback;
    // A cancel wakes the waiters, so the cancelled one leaves.
    QMetaObject::Connection wake;
    if (control) wake = connect(control, &SyncControl::cancelRequested, this, &ConnectionGate::released);
    if (playback) ++playbackWaiting_[account];
    const auto mayTake = [&] {
        // With limit 2 and both slots taken, a freed slot wakes everyone, but normal requests keep
        // waiting while playbackWaiting_ is above 0.
        return open_.value(account) < allowed && (playback || playbackWaiting_.value(account) == 0);
    };
    bool waited = false;
    while (!mayTake()) {
        if (watched) {
            if (watched->cancelled()) break;
            watched->setWaiting(true);
        }
        waited = true;
        co_await nextEmission(this, &ConnectionGate::released);
        if (!self) throw SyncCancelled();
    }
    disconnect(wake);
    if (playback && --playbackWaiting_[account] == 0) playbackWaiting_.remove(account);
    if (watched && waited) watched->setWaiting(false);
    // Checked before the count goes up: a throw after it would leave a connection counted that no
    // Slot gives back.
    if (watched) watched->throwIfCancelled();
    const int now = ++open_[account];
    peak_[account] = std::max(peak_.value(account), now);
    co_return Slot(this, account);
}

void ConnectionGate::_give(const QString& account) {
    // The count drops before the signal, so woken waiters see the free slot.
    if (--open_[account] <= 0) open_.remove(account);
    emit released();
}

} // namespace orbanix
