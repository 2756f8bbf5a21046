/*
 * Chooses the root screen from the playlist and remote states, and tracks separately whether the
 * sync status of an opening catalog is shown. State signals lead to update() or followSync(),
 * which recompute from current state and emit only on a change. Start-up work waits for the
 * window's first frame and runs once.
 */
#include "root_gate_controller.h"

#include "app/app_root.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/remote_cubit.h"
#include "blocs/settings_cubit.h"

#include <QQuickWindow>

namespace orbanix::ui {

RootGateController::RootGateController(AppRoot& root, QObject* parent)
    : QObject(parent)
    , root_(&root)
    , sync_([this](const QString& key) { return root_ ? root_->screen().t(key) : key; }) {
    // Signals report later changes only, so the state already present is read right after
    // connecting.
    connectHolders();
    update();
    followSync();
}

RootGateController::Screen RootGateController::choose(bool hasActive, bool jaSincronizou,
                                                      bool sincronizando) {
    // Order matters: an active list wins even during a sync, and the splash is limited to a sync
    // before any has completed. Later syncs stay on DeviceLink.
    if (hasActive) return Screen::Home;
    if (!jaSincronizou && sincronizando) return Screen::SyncSplash;
    return Screen::DeviceLink;
}

void RootGateController::connectHolders() {
    connect(&root_->playlists(), &PlaylistCubit::stateChanged, this, &RootGateController::update);
    connect(&root_->remote(), &RemoteCubit::stateChanged, this, &RootGateController::update);
    connect(&root_->catalog(), &CatalogCubit::stateChanged, this, &RootGateController::followSync);
    connect(&root_->localization(), &LocalizationCubit::stateChanged, &sync_, &SyncStatus::retranslate);
    connect(&sync_, &SyncStatus::changed, this, &RootGateController::followSync);
}

void RootGateController::followSync() {
    if (!root_) return;
    const CatalogState& s = root_->catalog().state();
    // Only the sync of an open: a refresh shows in the top bar, over the catalog it may replace.
    const bool opening = s.status == CatalogStatus::loading;
    // Follow before asking active(), so the answer concerns the current sync; null detaches when
    // nothing is opening.
    sync_.follow(opening ? s.sync : nullptr);
    const bool shown = opening && sync_.active();
    if (shown == syncShown_) return;
    syncShown_ = shown;
    emit syncShownChanged();
}

void RootGateController::update() {
    if (!root_) return;
    const RemoteState& remote = root_->remote().state();
    const Screen next =
        choose(root_->playlists().state().active().has_value(), remote.jaSincronizou, remote.sincronizando);
    if (next == screen_) return;
    screen_ = next;
    emit screenChanged();
}

void RootGateController::setWindow(QQuickWindow* window) {
    if (window_ == window) return;
    window_ = window;
    emit windowChanged();
    if (!window || started_) return;
    // frameSwapped fires every frame, so the connection drops after one. Setting a second window
    // before that leaves two connections, hence the started_ check in start().
    connect(window, &QQuickWindow::frameSwapped, this, &RootGateController::start, Qt::SingleShotConnection);
}

void RootGateController::start() {
    if (started_ || !root_) return;
    started_ = true;
    emit startedChanged();
    root_->start();
}

void RootGateController::syncNow() {
    if (root_) root_->syncRemoto();
}

} // namespace orbanix::ui
