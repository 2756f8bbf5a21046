#include "root_gate_controller.h"

#include "app/app_root.h"
#include "blocs/catalog_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/remote_cubit.h"
#include "blocs/settings_cubit.h"
#include "orbanix_app.h"

#include <QQuickWindow>

namespace orbanix::ui {

RootGateController::RootGateController(QObject* parent)
    : RootGateController(*OrbanixApp::instance(), parent) {}

RootGateController::RootGateController(OrbanixApp& app, QObject* parent)
    : QObject(parent)
    , app_(&app) {
    connectHolders();
    update();
}

RootGateController::Screen RootGateController::choose(bool hasActive, bool jaSincronizou,
                                                      bool sincronizando) {
    if (hasActive) return Screen::Home;
    if (!jaSincronizou && sincronizando) return Screen::SyncSplash;
    return Screen::DeviceLink;
}

void RootGateController::connectHolders() {
    connect(&app_->playlists(), &PlaylistCubit::stateChanged, this, &RootGateController::update);
    connect(&app_->remote(), &RemoteCubit::stateChanged, this, &RootGateController::update);
}

void RootGateController::update() {
    if (!app_) return;
    const RemoteState& remote = app_->remote().state();
    const Screen next =
        choose(app_->playlists().state().active().has_value(), remote.jaSincronizou, remote.sincronizando);
    if (next == screen_) return;
    screen_ = next;
    emit screenChanged();
}

void RootGateController::setWindow(QQuickWindow* window) {
    if (window_ == window) return;
    window_ = window;
    emit windowChanged();
    if (!window || started_) return;
    connect(window, &QQuickWindow::frameSwapped, this, &RootGateController::start, Qt::SingleShotConnection);
}

void RootGateController::start() {
    if (started_ || !app_) return;
    started_ = true;
    emit startedChanged();
    app_->root().start();
}

void RootGateController::syncNow() {
    if (app_) app_->root().syncRemoto();
}

} // namespace orbanix::ui
