#include "views/player/mpv_video_item.h"

#include "player/player_service.h"

#include <QGuiApplication>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace orbanix {

// What the render thread may reach of the item: set and cleared on the GUI thread under the lock.
struct MpvVideoItem::Relay {
    QMutex lock;
    MpvVideoItem* item = nullptr;
    PlayerService* service = nullptr;
};

namespace {

void* procAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

class MpvVideoRenderer : public QQuickFramebufferObject::Renderer {
public:
    explicit MpvVideoRenderer(std::shared_ptr<MpvVideoItem::Relay> relay)
        : relay_(std::move(relay)) {}

    ~MpvVideoRenderer() override { freeContext(); }

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        return new QOpenGLFramebufferObject(size, format);
    }

    // GUI thread blocked: the item may be read directly.
    void synchronize(QQuickFramebufferObject* object) override {
        auto* item = static_cast<MpvVideoItem*>(object);
        if (item->core_ == core_) return;
        freeContext();
        if (item->core_) createContext(item->core_);
    }

    void render() override {
        if (!context_) return;
        QOpenGLFramebufferObject* fbo = framebufferObject();
        mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(context_, params);
        QQuickOpenGLUtils::resetOpenGLState();
        QMutexLocker locker(&relay_->lock);
        if (MpvVideoItem* item = relay_->item)
            QMetaObject::invokeMethod(item, &MpvVideoItem::countFrame, Qt::QueuedConnection);
    }

private:
    static void onUpdate(void* context) {
        auto* relay = static_cast<MpvVideoItem::Relay*>(context);
        QMutexLocker locker(&relay->lock);
        if (relay->item) QMetaObject::invokeMethod(relay->item, &QQuickItem::update, Qt::QueuedConnection);
    }

    void createContext(std::shared_ptr<MpvCore> core) {
        mpv_opengl_init_params gl{procAddress, nullptr};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&context_, core->handle(), params) < 0) {
            context_ = nullptr;
            return;
        }
        core_ = std::move(core);
        mpv_render_context_set_update_callback(context_, onUpdate, relay_.get());
        notifyService(true);
    }

    void freeContext() {
        if (!context_) return;
        // No update may arrive while or after the context goes.
        mpv_render_context_set_update_callback(context_, nullptr, nullptr);
        mpv_render_context_free(context_);
        context_ = nullptr;
        notifyService(false);
        // The core goes last (here, if the service already let go of it).
        core_.reset();
    }

    void notifyService(bool ready) {
        QMutexLocker locker(&relay_->lock);
        PlayerService* service = relay_->service;
        if (!service) return;
        // Dropped by Qt should the service go before the call runs.
        QMetaObject::invokeMethod(
            service, [service, ready] { service->setRenderContextReady(ready); }, Qt::QueuedConnection);
    }

    std::shared_ptr<MpvVideoItem::Relay> relay_;
    std::shared_ptr<MpvCore> core_;
    mpv_render_context* context_ = nullptr;
};

MpvVideoItem::MpvVideoItem(QQuickItem* parent)
    : QQuickFramebufferObject(parent)
    , relay_(std::make_shared<Relay>()) {
    relay_->item = this;
    // An item made with a parent is already in its window: the scene change came before this constructor.
    if (window()) watchWindow(window());
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &MpvVideoItem::onApplicationStateChanged);
}

MpvVideoItem::~MpvVideoItem() {
    QMutexLocker locker(&relay_->lock);
    relay_->item = nullptr;
    relay_->service = nullptr;
}

QQuickFramebufferObject::Renderer* MpvVideoItem::createRenderer() const {
    return new MpvVideoRenderer(relay_);
}

void MpvVideoItem::setPlayer(PlaybackEngine* player) {
    if (player_ == player) return;
    if (player_) disconnect(player_, &QObject::destroyed, this, nullptr);
    player_ = player;
    // Only a real engine has frames to draw.
    auto* service = qobject_cast<PlayerService*>(player);
    core_ = service ? service->core() : nullptr;
    {
        QMutexLocker locker(&relay_->lock);
        relay_->service = service;
    }
    if (service)
        connect(service, &QObject::destroyed, this, [relay = relay_] {
            QMutexLocker locker(&relay->lock);
            relay->service = nullptr;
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
    if (w && (!w->isVisible() || (w->windowStates() & Qt::WindowMinimized) ||
              w->visibility() == QWindow::Minimized || w->visibility() == QWindow::Hidden))
        pauseIfPlaying();
}

void MpvVideoItem::checkGraphicsApi() {
    const QQuickWindow* w = window();
    const QSGRendererInterface* renderer = w ? w->rendererInterface() : nullptr;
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
    checkGraphicsApi();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange) watchWindow(value.window);
    QQuickFramebufferObject::itemChange(change, value);
}

} // namespace orbanix
