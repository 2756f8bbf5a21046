#pragma once
// Decides what the window shows under the intro: the home screen while a playlist is active, a spinner
// during the first portal sync of a device without one, and the device link screen otherwise. Runs the
// portal sync right after the first frame and every 900 s while it exists.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>

namespace orbanix::ui {

class OrbanixApp;

class RootGateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    // The window whose first frame starts the gate; set by the view.
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)

public:
    enum class Screen { DeviceLink, SyncSplash, Home };
    Q_ENUM(Screen)

    static constexpr std::chrono::seconds kSyncPeriod{900};

    explicit RootGateController(QObject* parent = nullptr);
    // `app` provides the state holders; `syncPeriod` is the re-sync period (tests shorten it).
    RootGateController(OrbanixApp& app, std::chrono::milliseconds syncPeriod, QObject* parent = nullptr);

    // What the gate shows for an active playlist present or not and the portal sync state.
    static Screen choose(bool hasActive, bool jaSincronizou, bool sincronizando);

    Screen screen() const { return screen_; }
    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);
    bool started() const { return started_; }
    const QTimer& syncTimer() const { return syncTimer_; }

    // Starts keeping the active playlist open, then runs the first sync (not waited for) and starts the
    // periodic one. Runs once; the view calls it through the window's first frame.
    Q_INVOKABLE void start();
    // One portal sync; what it changes reaches the holders through the configuration.
    QCoro::Task<void> _syncRemoto();
    Q_INVOKABLE void syncNow() { _syncRemoto(); }

signals:
    void screenChanged();
    void windowChanged();
    void startedChanged();

private:
    void connectHolders();
    void update();

    QPointer<OrbanixApp> app_;
    QPointer<QQuickWindow> window_;
    QTimer syncTimer_;
    Screen screen_ = Screen::DeviceLink;
    bool started_ = false;
};

} // namespace orbanix::ui
