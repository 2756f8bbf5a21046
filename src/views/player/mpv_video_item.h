#pragma once

// The video view of the player screens: shows the frames of a PlayerService's engine (drawn by the
// engine's MpvRenderer on the scene graph's render thread), tells when the window cannot show them, and
// pauses playback when the window is hidden or minimised.
//
// Needs the OpenGL scene graph (QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL) before the
// application object); `videoSupported` tells when the window got another one.

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

Q_MOC_INCLUDE("player/playback_engine.h")

namespace orbanix {

class PlaybackEngine;
struct MpvRenderLink;

class MpvVideoItem : public QQuickFramebufferObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VideoView)
    Q_PROPERTY(orbanix::PlaybackEngine* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool videoSupported READ videoSupported NOTIFY videoSupportedChanged)
    Q_PROPERTY(int framesRendered READ framesRendered NOTIFY frameRendered)

public:
    explicit MpvVideoItem(QQuickItem* parent = nullptr);
    ~MpvVideoItem() override;

    Renderer* createRenderer() const override;

    PlaybackEngine* player() const { return player_; }
    void setPlayer(PlaybackEngine* player);
    bool videoSupported() const { return videoSupported_; }
    int framesRendered() const { return framesRendered_; }

signals:
    void playerChanged();
    void videoSupportedChanged();
    void frameRendered();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void pauseIfPlaying();
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onWindowVisibilityChanged();
    void checkGraphicsApi();
    void watchWindow(QQuickWindow* window);
    void countFrame();

    QPointer<PlaybackEngine> player_;
    // Shared with the render thread; the item clears it when it goes away.
    std::shared_ptr<MpvRenderLink> link_;
    bool videoSupported_ = true;
    int framesRendered_ = 0;
    QMetaObject::Connection visibilityConnection_;
    QMetaObject::Connection visibleConnection_;
    QMetaObject::Connection stateConnection_;
    QMetaObject::Connection sceneGraphConnection_;
};

} // namespace orbanix
