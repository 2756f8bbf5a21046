#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>

#include <algorithm>

namespace orbanix::ui {

namespace {

const QString kLockName = QStringLiteral(".orbanix-player.lock");
const QByteArray kRaise = QByteArrayLiteral("raise");
const QByteArray kDone = QByteArrayLiteral("raised\n");
// A request is one short line; anything longer is not from another start of this program.
constexpr qsizetype kMaxRequest = 4096;

QByteArray launcherToken() {
    return qgetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace

QString SingleInstance::socketPath(const QString& dataDir) {
    const QString canonical = QFileInfo(dataDir).canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash((canonical.isEmpty() ? QDir::cleanPath(dataDir) : canonical).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    // The user's runtime folder is private to them (Qt makes one when the session names none).
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    return runtime + QStringLiteral("/orbanix-player-") + QString::fromLatin1(digest);
}

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , socket_(socketPath(dataDir)) {
    QDir().mkpath(dataDir);
    lock_ = std::make_unique<QLockFile>(dataDir + u'/' + kLockName);
    // A lock left by a process that is gone is taken over (QLockFile checks its process id).
    lock_->setStaleLockTime(0);
    // Only a lock held by a running process makes this start a second one. A folder where no lock can be
    // made (not writable) is left to the start-up, which says why it cannot go on.
    primary_ = lock_->tryLock(0) || lock_->error() != QLockFile::LockFailedError;
    if (!primary_) return;

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket by this name was left by a process that ended without removing it.
    QLocalServer::removeServer(socket_);
    // Without the socket a later start cannot raise this window, but the lock still keeps it from running.
    server_->listen(socket_);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

void SingleInstance::onConnection() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer = QPointer<QLocalSocket>(peer)] {
            if (!peer) return;
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() > kMaxRequest) peer->abort();
                return;
            }
            const QByteArray line = peer->readLine(kMaxRequest).trimmed();
            const qsizetype space = line.indexOf(' ');
            const QByteArray verb = space < 0 ? line : line.left(space);
            if (verb != kRaise) {
                peer->abort();
                return;
            }
            const QByteArray token = space < 0 ? QByteArray() : line.mid(space + 1);
            emit raiseRequested(token);
            peer->write(kDone);
            peer->disconnectFromServer();
        });
    }
}

bool SingleInstance::raiseRunning(int timeoutMs) const {
    if (primary_) return false;
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray request = kRaise;
    const QByteArray token = launcherToken();
    if (!token.isEmpty() && !token.contains('\n')) request += ' ' + token;
    request += '\n';
    // The running player may still be on its way to listening: try again until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socket_);
        if (socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), 1000)))) {
            socket.write(request);
            if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
            QByteArray answer;
            while (!answer.contains('\n') && socket.waitForReadyRead(int(deadline.remainingTime())))
                answer += socket.readAll();
            return answer == kDone;
        }
        QThread::msleep(100);
    }
    return false;
}

void raiseWindow(QWindow& window, const QByteArray& activationToken) {
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    // Qt's Wayland window takes its activation token from the environment when asked to activate.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(u"wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    window.show();
    window.raise();
    window.requestActivate();
}

} // namespace orbanix::ui
