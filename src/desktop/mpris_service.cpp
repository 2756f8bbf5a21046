/*
 * Puts the open player page on the session bus as an MPRIS player. Bus calls enter through two
 * adaptors, which forward them to the service; the service checks the session's abilities where a
 * control has one and passes the request on. In the other direction, the session's change signals
 * lead to announce, which compares a fresh property map with the last one and sends the
 * differences. Property reads use that same map, so readers and listeners get the same values. The
 * position stays out of it: it is read live, and only jumps are signalled.
 */
#include "desktop/mpris_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>

#include <algorithm>

namespace orbanix::desktop {

namespace {

// The standard interface that PropertiesChanged belongs to; Qt's adaptors do not send that signal
// by themselves, so announce builds it.
constexpr auto kProperties = "org.freedesktop.DBus.Properties";

QString statusName(MediaSession::Status status) {
    switch (status) {
    case MediaSession::Status::playing:
        return QStringLiteral("Playing");
    case MediaSession::Status::paused:
        return QStringLiteral("Paused");
    // Leaves the switch for the shared return, which also gives a value outside the enum a valid
    // MPRIS word.
    case MediaSession::Status::stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// The root interface: who the player is and bringing its window forward.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    // The adaptor must be a child of the object that gets registered; that parent also deletes it.
    RootAdaptor(QObject* object, MprisService& service)
        : QDBusAbstractAdaptor(object)
        , service_(service) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Orbanix Player"); }
    // Has to stay equal to the desktop file name set at start-up, so the desktop can match the
    // player to its entry and icon.
    QString desktopEntry() const { return QStringLiteral("app.orbanix.Player"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise() { service_.raise(); }
    // Does nothing, in keeping with CanQuit being false.
    void Quit() {}

private:
    MprisService& service_;
};

// The Player interface: what plays and the controls over it.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    PlayerAdaptor(QObject* object, MprisService& service)
        : QDBusAbstractAdaptor(object)
        , service_(service) {
        // A signal emitted by an adaptor is relayed to the bus, so this link is what sends Seeked
        // out.
        connect(&service, &MprisService::seeked, this, &PlayerAdaptor::Seeked);
    }
    QString playbackStatus() const { return read("PlaybackStatus").toString(); }
    // Also serves MinimumRate and MaximumRate, which tells clients that the speed cannot be
    // changed.
    double rate() const { return 1.0; }
    void setRate(double) {} // one speed only
    QVariantMap metadata() const { return read("Metadata").toMap(); }
    double volume() const { return read("Volume").toDouble(); }
    void setVolume(double volume) { service_.setVolume(volume); }
    // Asked of the service directly because the property map has no position; a running clock
    // therefore causes no PropertiesChanged.
    qlonglong position() const { return service_.position(); }
    bool canGoNext() const { return read("CanGoNext").toBool(); }
    bool canGoPrevious() const { return read("CanGoPrevious").toBool(); }
    bool canPlay() const { return read("CanPlay").toBool(); }
    bool canPause() const { return read("CanPause").toBool(); }
    bool canSeek() const { return read("CanSeek").toBool(); }
    // Constant, since MPRIS does not expect it to change; what is possible at the moment is told
    // by the other Can properties.
    bool canControl() const { return true; }

public slots:
    void Next() { service_.next(); }
    void Previous() { service_.previous(); }
    void Pause() { service_.pause(); }
    void PlayPause() { service_.playPause(); }
    void Stop() { service_.stop(); }
    void Play() { service_.play(); }
    void Seek(qlonglong Offset) { service_.seek(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        service_.setPosition(TrackId.path(), Position);
    }
    // Addresses come from the playlists, not from the desktop.
    void OpenUri(const QString& Uri) { Q_UNUSED(Uri) }

signals:
    void Seeked(qlonglong Position);

private:
    // Builds the whole map for one value. The name must match a key in playerProperties: an
    // unknown one yields an invalid variant, which reads as false, zero or empty.
    QVariant read(const char* name) const { return service_.playerProperties().value(QLatin1String(name)); }

    MprisService& service_;
};

} // namespace

MprisService::MprisService(QDBusConnection bus, std::function<void()> raise, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , raise_(std::move(raise)) {
    // The baseline for the first announce: Stopped, no metadata, volume 1.0 and no abilities.
    announced_ = playerProperties();
    if (!bus_.isConnected()) return;
    // The adaptors hang on an object of their own, so the service's own signals stay off the bus.
    auto* exported = new QObject(this);
    new RootAdaptor(exported, *this);
    new PlayerAdaptor(exported, *this);
    // The object is registered before the name, so a client that sees the name appear already
    // finds the interfaces there.
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), exported)) return;
    const QString usual = QString::fromLatin1(kServiceName);
    // A second player on the same desktop (another data folder) takes a name of its own, as the desktop
    // expects: the usual one with ".instance" and the process id.
    for (const QString& name :
         {usual, usual + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid())}) {
        // With the usual name taken, process 4321 asks for
        // org.mpris.MediaPlayer2.orbanix.instance4321.
        if (bus_.registerService(name)) {
            serviceName_ = name;
            break;
        }
    }
    // With neither name granted the object is withdrawn here, because the destructor skips its
    // clean-up when serviceName_ is empty.
    if (serviceName_.isEmpty()) bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

MprisService::~MprisService() {
    if (!registered()) return;
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

void MprisService::setSession(MediaSession* session) {
    // Setting the same session again must not connect its signals a second time.
    if (session == session_) return;
    // The former session may live on; without this its signals would still trigger announcements.
    for (const QMetaObject::Connection& link : std::as_const(sessionLinks_))
        disconnect(link);
    sessionLinks_.clear();
    session_ = session;
    if (session) {
        // One slot serves all four signals, as announce works out for itself what changed.
        for (auto signal : {&MediaSession::statusChanged, &MediaSession::trackChanged,
                            &MediaSession::abilitiesChanged, &MediaSession::volumeChanged})
            sessionLinks_ << connect(session, signal, this, &MprisService::announce);
        sessionLinks_ << connect(session, &MediaSession::seeked, this, &MprisService::seeked);
        // A page that goes without saying so leaves nothing behind it.
        sessionLinks_ << connect(session, &QObject::destroyed, this, [this] {
            // By now the derived part of the session is gone, so announce must find null and not
            // call its virtual methods.
            session_ = nullptr;
            announce();
        });
    }
    // Runs for null as well, which is how closing a page turns the controls to Stopped.
    announce();
}

QString MprisService::trackPath(const MediaSession::Track& track) {
    if (track.id.isEmpty()) return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // Object paths allow just letters, digits, underscores and slashes, so the id is hashed to
    // hex. The same id gives the same path each time, which setPosition relies on.
    const QByteArray digest = QCryptographicHash::hash(track.id.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("/app/orbanix/Player/Track/t") + QString::fromLatin1(digest.left(24));
}

QVariantMap MprisService::playerProperties() const {
    QVariantMap p;
    // Starts with every ability false, which is what gets reported without a session.
    MediaSession::Abilities can;
    QVariantMap metadata;
    if (session_) {
        can = session_->abilities();
        const MediaSession::Track track = session_->track();
        // Wrapped as an object path because MPRIS gives the track id that D-Bus type, not a plain
        // string.
        metadata.insert(QStringLiteral("mpris:trackid"),
                        QVariant::fromValue(QDBusObjectPath(trackPath(track))));
        if (!track.title.isEmpty()) metadata.insert(QStringLiteral("xesam:title"), track.title);
        // MPRIS defines the artist as a list, so the single name is wrapped in one.
        if (!track.artist.isEmpty())
            metadata.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
        if (!track.artUrl.isEmpty()) metadata.insert(QStringLiteral("mpris:artUrl"), track.artUrl);
        // A zero length means unknown or live, so the entry is left out instead of claiming an
        // empty title.
        if (track.lengthUs > 0) metadata.insert(QStringLiteral("mpris:length"), qlonglong(track.lengthUs));
    }
    p.insert(QStringLiteral("PlaybackStatus"),
             statusName(session_ ? session_->status() : MediaSession::Status::stopped));
    p.insert(QStringLiteral("Metadata"), metadata);
    p.insert(QStringLiteral("Volume"), session_ ? session_->volume() : lastVolume_);
    p.insert(QStringLiteral("CanGoNext"), can.next);
    p.insert(QStringLiteral("CanGoPrevious"), can.previous);
    p.insert(QStringLiteral("CanPlay"), can.play);
    p.insert(QStringLiteral("CanPause"), can.pause);
    p.insert(QStringLiteral("CanSeek"), can.seek);
    return p;
}

void MprisService::announce() {
    // Remembered so that the reported volume does not jump back to the default when the session
    // goes.
    if (session_) lastVolume_ = session_->volume();
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    // The map has the same keys each time, so walking the new one finds every difference. Metadata
    // counts as one value: a new title sends the whole metadata map.
    for (auto it = now.begin(); it != now.end(); ++it)
        if (announced_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    // Updated even when nothing is sent, so the next comparison starts from the current values.
    announced_ = now;
    if (changed.isEmpty() || !registered()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QString::fromLatin1(kProperties),
                                   QStringLiteral("PropertiesChanged"));
    // The signal carries the interface name, the changed values and the names of invalidated
    // properties; the last list is empty because the new values are included.
    signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
    bus_.send(signal);
}

qint64 MprisService::position() const {
    return session_ ? std::max<qint64>(0, session_->positionUs()) : 0;
}

void MprisService::raise() const {
    if (raise_) raise_();
}

void MprisService::play() {
    // A client can call Play whatever CanPlay says, so the ability is checked again here; pause,
    // next and previous do the same.
    if (session_ && session_->abilities().play) session_->play();
}

void MprisService::pause() {
    if (session_ && session_->abilities().pause) session_->pause();
}

void MprisService::playPause() {
    if (!session_) return;
    // Paused and stopped both lead to play; going through the service's own methods keeps their
    // ability checks.
    if (session_->status() == MediaSession::Status::playing)
        pause();
    else
        play();
}

void MprisService::stop() {
    // No ability covers stopping, so an open session is the only condition.
    if (session_) session_->stop();
}

void MprisService::next() {
    if (session_ && session_->abilities().next) session_->next();
}

void MprisService::previous() {
    if (session_ && session_->abilities().previous) session_->previous();
}

void MprisService::seek(qint64 offsetUs) {
    if (!session_ || !session_->abilities().seek) return;
    const qint64 length = session_->track().lengthUs;
    // The offset is relative and may be negative: 10 s into a title, a step of -15 s lands on 0.
    const qint64 target = std::max<qint64>(0, session_->positionUs() + offsetUs);
    // Past the end counts as asking for the next title.
    if (length > 0 && target > length) {
        next();
        return;
    }
    session_->seekTo(target);
}

void MprisService::setPosition(const QString& trackPath, qint64 positionUs) {
    if (!session_ || !session_->abilities().seek) return;
    const MediaSession::Track track = session_->track();
    // A request for another title than the one playing now is stale: the desktop asked before it changed.
    if (trackPath != MprisService::trackPath(track)) return;
    // Unlike seek, a position out of range is ignored, not clamped; MPRIS asks for this. Exactly 0
    // and exactly the length are accepted.
    if (positionUs < 0 || (track.lengthUs > 0 && positionUs > track.lengthUs)) return;
    session_->seekTo(positionUs);
}

void MprisService::setVolume(double volume) {
    if (!session_) return;
    // A request for 1.5 sets 1.0. Clients learn the new value once the session signals
    // volumeChanged.
    session_->setVolume(std::clamp(volume, 0.0, 1.0));
}

} // namespace orbanix::desktop

#include "mpris_service.moc"
