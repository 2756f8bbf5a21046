/*
 * Holds a request to keep the display on for as long as the object lives. On Windows both ends are
 * direct system calls; elsewhere the constructor sends an asynchronous D-Bus call, and the cookie
 * it returns is what the destructor needs to undo it. State is shared between the lock and the
 * pending reply, since either may finish first.
 */
#include "shared/platform/wake_lock.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace orbanix {

#ifdef Q_OS_WIN

struct WakeLock::State {};

WakeLock::WakeLock() {
    // ES_CONTINUOUS keeps the setting until the next such call. It belongs to the calling thread,
    // so the lock must be destroyed on the thread that created it.
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
}
WakeLock::~WakeLock() {
    SetThreadExecutionState(ES_CONTINUOUS);
}

#else

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

void uninhibit(uint cookie) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie;
    QDBusConnection::sessionBus().asyncCall(call);
}
} // namespace

// The cookie arrives asynchronously; a lock released before it came releases it on arrival.
struct WakeLock::State {
    bool released = false;
    bool held = false;
    uint cookie = 0;
};

WakeLock::WakeLock()
    : state_(std::make_shared<State>()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("Orbanix Player") << QStringLiteral("Playing video");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The handler captures the shared state, not the lock, which may be gone when the reply
    // arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [state = state_](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<uint> reply = *w;
                         if (reply.isError()) return;
                         if (state->released) {
                             uninhibit(reply.value());
                             return;
                         }
                         state->cookie = reply.value();
                         state->held = true;
                     });
}

WakeLock::~WakeLock() {
    if (!state_) return;
    // Either the cookie is here and is returned now, or the flag makes the reply handler return
    // it.
    state_->released = true;
    if (state_->held) uninhibit(state_->cookie);
    state_->held = false;
}

#endif

} // namespace orbanix
