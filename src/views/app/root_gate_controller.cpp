#include "root_gate_controller.h"

#include "blocs/catalog_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/remote_cubit.h"
#include "blocs/settings_cubit.h"
#include "orbanix_app.h"

#include <QQuickWindow>

namespace orbanix::ui {

RootGateController::RootGateController(QObject* parent)
    : RootGateController(*OrbanixApp::instance(), kSyncPeriod, parent) {}

RootGateController::RootGateController(OrbanixApp& app, std::chrono::milliseconds syncPeriod, QObject* parent)
    : QObject(parent)
    , app_(&app) {
    syncTimer_.setInterval(syncPeriod);
    connect(&syncTimer_, &QTimer::timeout, this, &RootGateController::syncNow);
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
    _openActive();
    _syncRemoto();
    syncTimer_.start();
}

QCoro::Task<void> RootGateController::_syncRemoto() {
    QPointer<RootGateController> self(this);
    if (!app_) co_return;
    const RemoteSyncResult result = co_await app_->remote().sync();
    if (!self || !app_) co_return;
    if (result.listasAlteradas) {
        app_->playlists().reload();
        _openActive();
    }
}

void RootGateController::_openActive() {
    if (!app_) return;
    const std::optional<Playlist> active = app_->playlists().state().active();
    if (!active) return;
    CatalogCubit& catalog = app_->catalog();
    const std::optional<Playlist>& open = catalog.state().playlist;
    if (open && open->id == active->id) return;
    const AutoUpdatePolicy policy = app_->settings().state().autoUpdate;
    catalog.reset();
    catalog.open(*active, policy);
}

} // namespace orbanix::ui
