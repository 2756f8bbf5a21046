/*
 * Shows an engine's video in QML by sharing one link object between the item and its renderer.
 * setPlayer puts the engine and its core into the link under the lock, and each renderer from
 * createRenderer holds that same link. Drawn frames come back as queued calls that raise the
 * counter. Window and application state changes meet in pauseIfPlaying, and watchWindow moves the
 * window connections whenever the item changes window.
 */
#include "views/player/mpv_video_item.h"

#include "player/mpv_renderer.h"
#include "player/player_service.h"

#include <QGuiApplication>
#include <QQuickWindow>

namespace orbanix {

MpvVideoItem::MpvVideoItem(QQuickItem* parent)
    : QQuickFramebufferObject(parent)
    , link_(std::make_shared<MpvRenderLink>()) {
    link_->item = this;
    link_->frameDrawn = [this] {
        // Queued, so the count runs on the item's own thread and framesRendered_ needs no lock.
        QMetaObject::invokeMethod(this, &MpvVideoItem::countFrame, Qt::QueuedConnection);
    };
    // An item made with a parent is already in its window: the scene change came before this constructor.
    if (window()) watchWindow(window());
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &MpvVideoItem::onApplicationStateChanged);
}

MpvVideoItem::~MpvVideoItem() {
    // The renderer holds the link too and can outlive the item, so the pointers back to it are
    // cleared under the lock.
    QMutexLocker locker(&link_->lock);
    link_->item = nullptr;
    link_->frameDrawn = nullptr;
    link_->service = nullptr;
    link_->core.reset();
}

QQuickFramebufferObject::Renderer* MpvVideoItem::createRenderer() const {
    return new MpvRenderer(link_);
}

void MpvVideoItem::setPlayer(PlaybackEngine* player) {
    if (player_ == player) return;
    // Without this, the old engine's later destruction would clear the service of the new one.
    if (player_) disconnect(player_, &QObject::destroyed, this, nullptr);
    player_ = player;
    // Only a real engine has frames to draw.
    auto* service = qobject_cast<PlayerService*>(player);
    {
        // Both fields change under one lock, so a reader holding it sees a service and a core that
        // belong together.
        QMutexLocker locker(&link_->lock);
        link_->service = service;
        link_->core = service ? service->core() : nullptr;
    }
    if (service)
        connect(service, &QObject::destroyed, this, [link = link_] {
            // The lambda holds the link, not the item, and clears only the service; the core stays
            // until the next setPlayer or the destructor.
            QMutexLocker locker(&link->lock);
            link->service = nullptr;
        });
    emit playerChanged();
    update();
}

void MpvVideoItem::pauseIfPlaying() {
    // Pauses only; coming back is the user's call.
    if (player_ && player_->playing()) player_->pause();
}

void MpvVideoItem::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) pauseIfPlaying();
}

void MpvVideoItem::onWindowVisibilityChanged() {
    const QQuickWindow* w = window();
    // One change may arrive through several signals; the repeats do nothing because playback is
    // already paused by then.
    if (w && (!w->isVisible() || (w->windowStates() & Qt::WindowMinimized) ||
              w->visibility() == QWindow::Minimized || w->visibility() == QWindow::Hidden))
        pauseIfPlaying();
}

void MpvVideoItem::checkGraphicsApi() {
    const QQuickWindow* w = window();
    const QSGRendererInterface* renderer = w ? w->rendererInterface() : nullptr;
    // No window, or an API not known yet, counts as supported until the scene graph reports
    // otherwise.
    const bool supported = !renderer || renderer->graphicsApi() == QSGRendererInterface::OpenGL ||
                           renderer->graphicsApi() == QSGRendererInterface::Unknown;
    if (supported == videoSupported_) return;
    videoSupported_ = supported;
    emit videoSupportedChanged();
}

void MpvVideoItem::countFrame() {
    ++framesRendered_;
    emit frameRendered();
}

void MpvVideoItem::watchWindow(QQuickWindow* window) {
    disconnect(visibilityConnection_);
    disconnect(visibleConnection_);
    disconnect(stateConnection_);
    disconnect(sceneGraphConnection_);
    if (window) {
        // Window managers report hiding and minimising through different signals.
        visibilityConnection_ =
            connect(window, &QWindow::visibilityChanged, this, &MpvVideoItem::onWindowVisibilityChanged);
        visibleConnection_ =
            connect(window, &QWindow::visibleChanged, this, &MpvVideoItem::onWindowVisibilityChanged);
        stateConnection_ =
            connect(window, &QWindow::windowStateChanged, this, &MpvVideoItem::onWindowVisibilityChanged);
        // Emitted on the render thread once the scene graph knows its graphics API.
        sceneGraphConnection_ = connect(window, &QQuickWindow::sceneGraphInitialized, this,
                                        &MpvVideoItem::checkGraphicsApi, Qt::QueuedConnection);
    }
    // A scene graph that is already running does not announce itself again, so the check is also
    // made now.
    checkGraphicsApi();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData& value) {
    // The window is null when the item leaves its scene; watchWindow then only drops the old
    // connections.
    if (change == ItemSceneChange) watchWindow(value.window);
    QQuickFramebufferObject::itemChange(change, value);
}

} // namespace orbanix
