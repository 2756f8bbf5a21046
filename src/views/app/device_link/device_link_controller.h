#pragma once
// What the device link screen shows, from the portal sync state: the device's identifier and key, the
// portal page where lists are registered, a banner with the outcome of the last sync and whether a sync
// runs. The screen never navigates: when lists arrive the root gate replaces it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orbanix {
class RemoteCubit;
}

namespace orbanix::ui {

class DeviceLinkController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the device link screen")
    Q_PROPERTY(QString mac READ mac NOTIFY changed)
    Q_PROPERTY(QString deviceKey READ deviceKey NOTIFY changed)
    Q_PROPERTY(QString portal READ portal CONSTANT)
    Q_PROPERTY(Banner banner READ banner NOTIFY changed)
    // The banner's text: the portal's own message for a failure (already readable), else empty and the
    // view shows `bannerKey` translated.
    Q_PROPERTY(QString bannerMessage READ bannerMessage NOTIFY changed)
    Q_PROPERTY(QString bannerKey READ bannerKey NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    enum class Banner { Waiting, NoLists, Failure };
    Q_ENUM(Banner)

    explicit DeviceLinkController(RemoteCubit& remote, QObject* parent = nullptr);

    // The portal page as shown: the base address without "http(s)://", plus "/minhas-listas".
    static QString portalText(const QString& baseUrl);

    QString mac() const;
    QString deviceKey() const;
    QString portal() const;
    Banner banner() const;
    QString bannerMessage() const;
    QString bannerKey() const;
    bool busy() const;

    // Puts exactly `value` on the system clipboard.
    Q_INVOKABLE void copy(const QString& value) const;

signals:
    void changed();

private:
    QPointer<RemoteCubit> remote_;
};

} // namespace orbanix::ui
