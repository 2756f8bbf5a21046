/*
 * Derives what a view shows from the remote sync state. Nothing is copied here: the getters read
 * the cubit's current state, and its stateChanged is forwarded as changed so bindings read them
 * again. The kind of banner is decided once, in banner(), and both the message and the translation
 * key follow from it.
 */
#include "device_link_controller.h"

#include "blocs/remote_cubit.h"
#include "build_config.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

namespace orbanix::ui {

DeviceLinkController::DeviceLinkController(RemoteCubit& remote, QObject* parent)
    : QObject(parent)
    , remote_(&remote) {
    connect(&remote, &RemoteCubit::stateChanged, this, &DeviceLinkController::changed);
}

QString DeviceLinkController::portalText(const QString& baseUrl) {
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    QString text = baseUrl;
    text.remove(scheme);
    return text + QStringLiteral("/minhas-listas");
}

QString DeviceLinkController::mac() const {
    return remote_ ? remote_->state().device.mac : QString();
}

QString DeviceLinkController::deviceKey() const {
    return remote_ ? remote_->state().device.deviceKey : QString();
}

QString DeviceLinkController::portal() const {
    return portalText(QString::fromUtf8(build::portalUrl));
}

DeviceLinkController::Banner DeviceLinkController::banner() const {
    // The status is optional, so a sync with no outcome yet reads as Waiting, as does ativa below.
    if (!remote_ || !remote_->state().status) return Banner::Waiting;
    switch (*remote_->state().status) {
    case RemoteStatus::offline:
    case RemoteStatus::erro:
        return Banner::Failure;
    case RemoteStatus::semListas:
        return Banner::NoLists;
    case RemoteStatus::ativa:
        break;
    }
    return Banner::Waiting;
}

QString DeviceLinkController::bannerMessage() const {
    if (banner() != Banner::Failure) return {};
    // Failure already implies a live remote_, because banner() answers Waiting without one, so the
    // dereference needs no check of its own.
    return remote_->state().mensagem.value_or(QString());
}

QString DeviceLinkController::bannerKey() const {
    switch (banner()) {
    case Banner::Failure:
        return QStringLiteral("device_link_offline");
    case Banner::NoLists:
        return QStringLiteral("device_link_no_lists");
    case Banner::Waiting:
        break;
    }
    return QStringLiteral("device_link_waiting");
}

bool DeviceLinkController::busy() const {
    return remote_ && remote_->state().sincronizando;
}

void DeviceLinkController::copy(const QString& value) const {
    // The platform may offer no clipboard, and then the copy is dropped silently.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(value);
}

} // namespace orbanix::ui
