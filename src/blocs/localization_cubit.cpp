/*
 * Keeps the current string table for look-ups and replaces it once an asynchronous load has
 * finished; stateChanged goes out only when the new table differs from the old one.
 */
#include "blocs/localization_cubit.h"

#include <QPointer>

namespace orbanix {

LocalizationCubit::LocalizationCubit(AppStrings initial, QString assetRoot, QObject* parent)
    : QObject(parent)
    , state_(std::move(initial))
    , assetRoot_(std::move(assetRoot)) {}

QCoro::Task<> LocalizationCubit::load(QString code) {
    if (state_.languageCode() == code && !state_.isEmptyTable()) co_return;
    // The cubit may be destroyed while the load is suspended; the guarded pointer is then null and
    // no member is touched.
    QPointer<LocalizationCubit> self(this);
    AppStrings next = co_await AppStrings::load(code, assetRoot_);
    if (!self) co_return;
    emitState(std::move(next));
}

QString LocalizationCubit::f(const QString& key, const QVariantMap& values) const {
    AppStrings::Values pairs;
    pairs.reserve(values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        pairs.append({it.key(), it.value().toString()});
    return state_.f(key, pairs);
}

void LocalizationCubit::emitState(AppStrings next) {
    if (next == state_) return;
    state_ = std::move(next);
    emit stateChanged();
}

} // namespace orbanix
