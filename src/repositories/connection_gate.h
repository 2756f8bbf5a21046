#pragma once

// How many connections each provider account has open, so one account is never asked more than its
// `max_connections` at once: list answers, details, guides and playback count together. A request takes
// a slot before it is sent and gives it back when its answer is done (the `Slot` going away); while every
// slot is taken, it waits. Playback goes first: while a player waits for a slot, no other request takes
// one.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

namespace orbanix {

class SyncControl;

class ConnectionGate : public QObject {
    Q_OBJECT
public:
    enum class Priority { normal, playback };

    // A taken slot; given back when destroyed. Move-only.
    class Slot {
    public:
        Slot() = default;
        Slot(ConnectionGate* gate, QString account);
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();
        // Gives the slot back now.
        void release();
        bool held() const { return !gate_.isNull(); }

    private:
        QPointer<ConnectionGate> gate_;
        QString account_;
    };

    explicit ConnectionGate(QObject* parent = nullptr);

    // Waits until the account has fewer than `limit` connections open (at least one is always allowed),
    // then takes one. `control`, when given, is told while the request waits, and its cancel ends the wait
    // with SyncCancelled.
    QCoro::Task<Slot> acquire(QString account, int limit, Priority priority = Priority::normal,
                              SyncControl* control = nullptr);
    // Connections the account has open now, and the most it ever had at once.
    int open(const QString& account) const { return open_.value(account); }
    int peak(const QString& account) const { return peak_.value(account); }

signals:
    void released();

private:
    void _give(const QString& account);

    QHash<QString, int> open_;
    QHash<QString, int> peak_;
    QHash<QString, int> playbackWaiting_;
};

} // namespace orbanix
