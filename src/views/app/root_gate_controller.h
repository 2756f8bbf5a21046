#pragma once
// Decides what the window shows under the intro: the home screen while a playlist is active, a spinner
// during the first portal sync of a device without one, and the device link screen otherwise. Starts the
// application's own work (the active playlist, the portal syncs) after the window's first frame. Made by
// the application for the window, which hands it to its QML root.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace orbanix {
class AppRoot;
}

namespace orbanix::ui {

class RootGateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the window")
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)
    // The window whose first frame starts the gate.
    Q_PROPERTY(QQuickWindow* window READ window NOTIFY windowChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)

public:
    enum class Screen { DeviceLink, SyncSplash, Home };
    Q_ENUM(Screen)

    // Follows the root's state holders and starts the root.
    explicit RootGateController(AppRoot& root, QObject* parent = nullptr);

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

    QPointer<AppRoot> root_;
    QPointer<QQuickWindow> window_;
    Screen screen_ = Screen::DeviceLink;
    bool started_ = false;
};

} // namespace orbanix::ui
