#pragma once
// Decides what the window shows under the intro: the home screen while a playlist is active, a spinner
// during the first portal sync of a device without one, and the device link screen otherwise; over them,
// the sync splash with its stages and figures while the open playlist's catalog downloads. Starts the
// application's own work (the active playlist, the portal syncs) after the window's first frame. Made by
// the application for the window, which hands it to its QML root.
#include "sync_status.h"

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
    // The open playlist's catalog is being downloaded while it opens: the splash shows `sync` over the
    // screen below, and a cancel returns to it.
    Q_PROPERTY(bool syncShown READ syncShown NOTIFY syncShownChanged)
    Q_PROPERTY(orbanix::ui::SyncStatus* sync READ sync CONSTANT)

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
    bool syncShown() const { return syncShown_; }
    SyncStatus* sync() { return &sync_; }

    // Starts the application's work (see AppRoot::start). Runs once; the view calls it through the
    // window's first frame.
    Q_INVOKABLE void start();
    // One portal sync now (the device link screen's check button).
    Q_INVOKABLE void syncNow();

signals:
    void screenChanged();
    void windowChanged();
    void startedChanged();
    void syncShownChanged();

private:
    void connectHolders();
    void update();
    void followSync();

    QPointer<AppRoot> root_;
    QPointer<QQuickWindow> window_;
    Screen screen_ = Screen::DeviceLink;
    bool started_ = false;
    SyncStatus sync_;
    bool syncShown_ = false;
};

} // namespace orbanix::ui
