#pragma once

// Draws the frames of a PlayerService's engine into a Qt Quick framebuffer object through libmpv's OpenGL
// render API. The render context lives on the scene graph's render thread: it is made in the first
// synchronize that sees an engine and freed with the renderer, its update callback cleared first. The
// engine core is shared, so it outlives the context.

#include <QMutex>
#include <QQuickFramebufferObject>

#include <functional>
#include <memory>

struct mpv_render_context;

namespace orbanix {

class MpvCore;
class PlayerService;

// What the render thread may reach of the item that shows the frames. The item sets and clears it on the
// GUI thread under the lock; the renderer reads it under the lock.
struct MpvRenderLink {
    QMutex lock;
    // Asked (queued) to repaint when the engine has a new frame; null once the item is gone.
    QQuickItem* item = nullptr;
    // Called under the lock on the render thread after each frame drawn, while `item` is set; it may only
    // post work to the item's thread.
    std::function<void()> frameDrawn;
    // Told (queued) when the render context comes and goes; null once the service or the item is gone.
    PlayerService* service = nullptr;
    // The engine whose frames are drawn; read in synchronize, while the GUI thread is blocked.
    std::shared_ptr<MpvCore> core;
};

class MpvRenderer : public QQuickFramebufferObject::Renderer {
public:
    explicit MpvRenderer(std::shared_ptr<MpvRenderLink> link);
    ~MpvRenderer() override;

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override;
    void synchronize(QQuickFramebufferObject* item) override;
    void render() override;

private:
    static void onUpdate(void* link);
    void createContext(std::shared_ptr<MpvCore> core);
    void freeContext();
    void notifyService(bool ready);

    std::shared_ptr<MpvRenderLink> link_;
    std::shared_ptr<MpvCore> core_;
    mpv_render_context* context_ = nullptr;
};

} // namespace orbanix
