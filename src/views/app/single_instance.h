#pragma once
// One player per data folder. The first process to start on a folder holds a lock file in it for as long
// as it runs and listens on a local socket named after the folder; a later start on the same folder asks
// that process to bring its window forward and ends without touching any file of the folder. So two
// processes never write one config.json.
#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QWindow;

namespace orbanix::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Tries to become the folder's player; creates the folder when missing.
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // This process holds the folder (or no process could, the folder not being writable): it runs the
    // player.
    bool isPrimary() const { return primary_; }

    // For a process that is not primary: asks the running player to raise its window, handing over the
    // launcher's activation token (Wayland's XDG_ACTIVATION_TOKEN) when there is one. True once that player
    // confirmed; false when it did not answer within `timeoutMs` (it may still be starting or be stuck).
    bool raiseRunning(int timeoutMs = 5000) const;

    // The local socket the folder's player listens on.
    static QString socketPath(const QString& dataDir);

signals:
    // Another start on this folder asked for the window. `activationToken` is empty when its launcher gave
    // none.
    void raiseRequested(const QByteArray& activationToken);

private:
    void onConnection();

    QString socket_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    bool primary_ = false;
};

// Brings `window` forward: out of the minimised state, shown, raised and activated (with `activationToken`
// on Wayland, where a window may only take the focus with a token its launcher was given).
void raiseWindow(QWindow& window, const QByteArray& activationToken);

} // namespace orbanix::ui
