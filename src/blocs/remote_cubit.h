#pragma once

// Runs the portal list sync for the screens and records how the last one ended. One sync at a time: a
// request made while one runs (the periodic timer, the post-frame call, the check-again button) returns at
// once.

#include "models/device_identity.h"
#include "repositories/remote_lists_repository.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace orbanix {

class ConfigRepository;

// What a new `RemoteState` changes: each given field replaces its own.
struct RemoteStatePatch {
    std::optional<RemoteStatus> status{};
    std::optional<QString> mensagem{};
    std::optional<bool> jaSincronizou{};
    bool clearMensagem = false; // wins over `mensagem`
};

struct RemoteState {
    DeviceIdentity device;
    std::optional<RemoteStatus> status; // none until a sync has finished
    std::optional<QString> mensagem;
    bool sincronizando = false;
    bool jaSincronizou = false;

    using Patch = RemoteStatePatch;
    // `sincronizando` is always given and replaces the field.
    RemoteState copyWith(bool sincronizando, const Patch& p = {}) const;

    bool operator==(const RemoteState&) const = default;
};

class RemoteCubit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mac READ mac NOTIFY stateChanged)
    Q_PROPERTY(QString deviceKey READ deviceKey NOTIFY stateChanged)
    Q_PROPERTY(QString status READ statusName NOTIFY stateChanged)
    Q_PROPERTY(QString mensagem READ mensagem NOTIFY stateChanged)
    Q_PROPERTY(bool sincronizando READ sincronizando NOTIFY stateChanged)
    Q_PROPERTY(bool jaSincronizou READ jaSincronizou NOTIFY stateChanged)

public:
    // Throws std::logic_error when the configuration has no device identity yet (it is loaded at start-up).
    RemoteCubit(RemoteListsRepository& repository, ConfigRepository& config, QObject* parent = nullptr);

    const RemoteState& state() const { return state_; }

    // One portal sync, or (offline, no message, nothing changed) at once while another runs. Never throws:
    // a failure of the repository itself (a config.json that cannot be written) ends as `erro` with its
    // message.
    QCoro::Task<RemoteSyncResult> sync();

    // The operating system's version text sent to the portal; empty when it cannot be read.
    static QString _modelo();

    QString mac() const { return state_.device.mac; }
    QString deviceKey() const { return state_.device.deviceKey; }
    QString statusName() const { return state_.status ? enumName(*state_.status) : QString(); }
    QString mensagem() const { return state_.mensagem.value_or(QString()); }
    bool sincronizando() const { return state_.sincronizando; }
    bool jaSincronizou() const { return state_.jaSincronizou; }

signals:
    void stateChanged();

private:
    void emitState(RemoteState next);

    RemoteListsRepository& repository_;
    ConfigRepository& config_;
    RemoteState state_;
};

} // namespace orbanix
