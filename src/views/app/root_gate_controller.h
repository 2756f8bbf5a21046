#pragma once
// Decides what the window shows under the intro: the home screen while a playlist is active, a spinner
// during the first portal sync of a device without one, and the device link screen otherwise. Starts the
// application's own work (the active playlist, the portal syncs) after the window's first frame.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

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

    explicit RootGateController(QObject* parent = nullptr);
    // `app` provides the state holders.
    explicit RootGateController(OrbanixApp& app, QObject* parent = nullptr);

    // What the gate shows for an active playlist present or not and the portal sync state.
    static Screen choose(bool hasActive, bool jaSincronizou, bool sincronizando);

    Screen screen() const { return screen_; }
    QQuickWindow* window() const { return window_; }
    void setWindow(QQuickWindow* window);
    bool started() const { return started_; }

    // Starts the application's work (see AppRoot::start). Runs once; the view calls it through the
    // window's first frame.
    Q_INVOKABLE void start();
    // One portal sync now (the device link screen's check button).
    Q_INVOKABLE void syncNow();

signals:
    void screenChanged();
    void windowChanged();
    void startedChanged();

private:
    void connectHolders();
    void update();

    QPointer<OrbanixApp> app_;
    QPointer<QQuickWindow> window_;
    Screen screen_ = Screen::DeviceLink;
    bool started_ = false;
};

} // namespace orbanix::ui
