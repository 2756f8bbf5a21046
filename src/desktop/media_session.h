#pragma once
// What the desktop's media controls (a panel's player widget, the lock screen, a headset's buttons, media
// keys) may read and do on the player page that is open. A player page offers one while it is open; the
// desktop side follows it and never polls.
#include <QObject>
#include <QString>

namespace orbanix::desktop {

class MediaSession : public QObject {
    Q_OBJECT
public:
    enum class Status { stopped, playing, paused };

    // What plays: a programme or a movie or an episode (`title`), its channel or series (`artist`), the logo
    // or poster's address (`artUrl`, empty when none) and, for on-demand titles, the length (zero when
    // unknown or live). `id` tells one title from another (the desktop resets its view on a new one).
    struct Track {
        QString id;
        QString title;
        QString artist;
        QString artUrl;
        qint64 lengthUs = 0;
        bool operator==(const Track&) const = default;
    };

    // What the page can do now, told honestly: a live channel cannot seek, the last episode has no next.
    struct Abilities {
        bool play = false;
        bool pause = false;
        bool seek = false;
        bool next = false;
        bool previous = false;
        bool operator==(const Abilities&) const = default;
    };

    using QObject::QObject;

    virtual Status status() const = 0;
    virtual Track track() const = 0;
    virtual Abilities abilities() const = 0;
    virtual qint64 positionUs() const = 0;
    // 0 to 1.
    virtual double volume() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Jumps to `positionUs` from the start (the caller keeps it within the length).
    virtual void seekTo(qint64 positionUs) = 0;
    virtual void setVolume(double volume) = 0;

signals:
    void statusChanged();
    void trackChanged();
    void abilitiesChanged();
    void volumeChanged();
    // The position jumped (a seek, a resume), not the clock running on.
    void seeked(qint64 positionUs);
};

} // namespace orbanix::desktop
