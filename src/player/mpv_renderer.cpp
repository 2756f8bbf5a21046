/*
 * Connects a libmpv render context to Qt Quick's render thread. synchronize compares the engine in
 * the shared link with the one being drawn and swaps the context when they differ; render draws
 * through the context while there is one. Signals of new frames travel the other way: the engine
 * calls onUpdate, which posts a repaint to the item and so leads to the next render. The link's
 * pointers are read under its lock.
 */
#include "player/mpv_renderer.h"

#include "player/player_service.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickOpenGLUtils>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace orbanix {

namespace {

void* procAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

MpvRenderer::MpvRenderer(std::shared_ptr<MpvRenderLink> link)
    : link_(std::move(link)) {}

MpvRenderer::~MpvRenderer() {
    freeContext();
}

QOpenGLFramebufferObject* MpvRenderer::createFramebufferObject(const QSize& size) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    return new QOpenGLFramebufferObject(size, format);
}

// GUI thread blocked.
void MpvRenderer::synchronize(QQuickFramebufferObject*) {
    std::shared_ptr<MpvCore> core;
    {
        QMutexLocker locker(&link_->lock);
        core = link_->core;
    }
    // A core whose context could not be made is not stored in core_, so the next synchronize sees
    // a difference and tries again.
    if (core == core_) return;
    freeContext();
    if (core) createContext(std::move(core));
}

void MpvRenderer::render() {
    if (!context_) return;
    QOpenGLFramebufferObject* fbo = framebufferObject();
    // The last field, 0, tells mpv that the framebuffer's internal format is unknown.
    mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
    int flipY = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(context_, params);
    // mpv changes OpenGL state that Qt Quick's own drawing relies on.
    QQuickOpenGLUtils::resetOpenGLState();
    QMutexLocker locker(&link_->lock);
    if (link_->item && link_->frameDrawn) link_->frameDrawn();
}

// mpv may call this from any thread and forbids calls into its API from here, so it only posts.
void MpvRenderer::onUpdate(void* context) {
    auto* link = static_cast<MpvRenderLink*>(context);
    QMutexLocker locker(&link->lock);
    if (link->item) QMetaObject::invokeMethod(link->item, &QQuickItem::update, Qt::QueuedConnection);
}

void MpvRenderer::createContext(std::shared_ptr<MpvCore> core) {
    mpv_opengl_init_params gl{procAddress, nullptr};
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&context_, core->handle(), params) < 0) {
        context_ = nullptr;
        return;
    }
    core_ = std::move(core);
    // The callback gets a raw pointer: link_ keeps the link alive, and freeContext clears the
    // callback first.
    mpv_render_context_set_update_callback(context_, onUpdate, link_.get());
    notifyService(true);
}

void MpvRenderer::freeContext() {
    if (!context_) return;
    // No update may arrive while or after the context goes.
    mpv_render_context_set_update_callback(context_, nullptr, nullptr);
    mpv_render_context_free(context_);
    context_ = nullptr;
    notifyService(false);
    // The core goes last (here, if the service and the item already let go of it).
    core_.reset();
}

void MpvRenderer::notifyService(bool ready) {
    QMutexLocker locker(&link_->lock);
    PlayerService* service = link_->service;
    if (!service) return;
    // Dropped by Qt should the service go before the call runs.
    QMetaObject::invokeMethod(
        service, [service, ready] { service->setRenderContextReady(ready); }, Qt::QueuedConnection);
}

} // namespace orbanix
