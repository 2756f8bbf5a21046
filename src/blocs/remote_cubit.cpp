/*
 * Runs a repository sync as a coroutine and publishes its course: first a busy state without a
 * message, then the outcome. Exceptions of the repository become an `erro` result, so the caller
 * and the state receive the same kind of answer either way. The busy flag that the screens read is
 * also the guard against a second sync.
 */
#include "blocs/remote_cubit.h"

#include "repositories/config_repository.h"

#include <QPointer>
#include <QSysInfo>

#include <stdexcept>

namespace orbanix {

namespace {

const DeviceIdentity& requireDevice(const ConfigRepository& config) {
    if (!config.device()) throw std::logic_error("ConfigRepository.load() precisa rodar antes.");
    return *config.device();
}

// The text of an unexpected failure as the user sees it.
QString readableMessage(const char* what) {
    // "Exception: disk full" is shown as "disk full"; a blank text, which sync() passes for
    // exceptions of unknown type, gives the fixed sentence.
    QString text = QString::fromUtf8(what).trimmed();
    if (text.startsWith(u"Exception: ")) text.remove(0, 11);
    return text.isEmpty() ? QStringLiteral("Não foi possível salvar as listas do site.") : text;
}

} // namespace

RemoteState RemoteState::copyWith(bool sincronizandoNow, const Patch& p) const {
    RemoteState next = *this;
    next.sincronizando = sincronizandoNow;
    if (p.status) next.status = p.status;
    if (p.mensagem) next.mensagem = p.mensagem;
    if (p.clearMensagem) next.mensagem.reset();
    if (p.jaSincronizou) next.jaSincronizou = *p.jaSincronizou;
    return next;
}

RemoteCubit::RemoteCubit(RemoteListsRepository& repository, ConfigRepository& config, QObject* parent)
    : QObject(parent)
    , repository_(repository)
    , config_(config)
    , state_{requireDevice(config), std::nullopt, std::nullopt, false, false} {}

QString RemoteCubit::_modelo() {
    const QString text = QSysInfo::prettyProductName().trimmed();
    return text.compare(u"unknown", Qt::CaseInsensitive) == 0 ? QString() : text;
}

QCoro::Task<RemoteSyncResult> RemoteCubit::sync() {
    // The flag is raised before the first co_await, so a call arriving during the suspension stops
    // here.
    if (state_.sincronizando) co_return RemoteSyncResult{RemoteStatus::offline, std::nullopt, false};
    emitState(state_.copyWith(true, {.clearMensagem = true}));

    QPointer<RemoteCubit> self(this);
    std::optional<RemoteSyncResult> result;
    QString failure;
    try {
        const QString modelo = _modelo();
        result = co_await repository_.sync(modelo);
    } catch (const std::exception& e) {
        failure = readableMessage(e.what());
    } catch (...) {
        failure = readableMessage("");
    }
    // A failed reconcile takes back whatever it had changed.
    if (!result) result = RemoteSyncResult{RemoteStatus::erro, failure, false};
    // Without the cubit there is no state to update, but the caller still gets its result.
    if (!self) co_return *result;

    // An absent patch field means keep, so a result without a message has to ask for the clearing.
    emitState(state_.copyWith(false, {
                                         .status = result->status,
                                         .mensagem = result->mensagem,
                                         .jaSincronizou = true,
                                         .clearMensagem = !result->mensagem,
                                     }));
    co_return *result;
}

void RemoteCubit::emitState(RemoteState next) {
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

} // namespace orbanix
