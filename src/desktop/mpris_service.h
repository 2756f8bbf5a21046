#pragma once
// The player on the desktop's media controls: the MPRIS interfaces (org.mpris.MediaPlayer2 and its Player)
// at /org/mpris/MediaPlayer2 on the session bus, under org.mpris.MediaPlayer2.orbanix. It follows the
// media session of the open player page; with none open it reports Stopped, empty metadata and nothing it
// can do. Changes are sent as they happen (PropertiesChanged, Seeked), never polled.
#include "desktop/media_session.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

namespace orbanix::desktop {

class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.orbanix";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

    // Registers on `bus`; `raise` brings the window forward. Without a bus (or with the names taken) the
    // service is simply not there: `registered()` says so and nothing else changes.
    MprisService(QDBusConnection bus, std::function<void()> raise, QObject* parent = nullptr);
    ~MprisService() override;

    bool registered() const { return !serviceName_.isEmpty(); }
    // The bus name taken: the usual one, or one with this process's id when another player holds it.
    QString serviceName() const { return serviceName_; }

    // The open player page's session; null when none is open. The service does not own it and lets go of
    // it when it is destroyed.
    void setSession(MediaSession* session);
    MediaSession* session() const { return session_; }

    // What the adaptors read and do (public for them; the bus is the way in for everything else).
    QVariantMap playerProperties() const;
    qint64 position() const;
    void raise() const;
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seek(qint64 offsetUs);
    void setPosition(const QString& trackPath, qint64 positionUs);
    void setVolume(double volume);

    // The object path a track is known by on the bus.
    static QString trackPath(const MediaSession::Track& track);

signals:
    void seeked(qint64 positionUs);

private:
    // Sends what changed among the Player interface's properties since the last time.
    void announce();

    QDBusConnection bus_;
    std::function<void()> raise_;
    QString serviceName_;
    QPointer<MediaSession> session_;
    QList<QMetaObject::Connection> sessionLinks_;
    QVariantMap announced_;
    double lastVolume_ = 1.0;
};

} // namespace orbanix::desktop
