/*
 * Keeps the copy of the settings that screens read and turns preference changes into functions
 * applied to the configuration's current settings. A setter builds such a function, _apply hands
 * it to the configuration and waits for the write, and follow then copies the result into state_
 * and signals it. The configuration's own change signal leads to follow too, so changes made
 * elsewhere arrive by the same path.
 */
#include "blocs/settings_cubit.h"

#include "repositories/config_repository.h"
#include "repositories/secret_box.h"

#include <QPointer>
#include <QtGlobal>

#include <stdexcept>

namespace orbanix {

SettingsCubit::SettingsCubit(ConfigRepository& config, QObject* parent)
    : QObject(parent)
    , config_(config)
    , state_(config.settings()) {
    connect(&config_, &ConfigRepository::settingsChanged, this, &SettingsCubit::follow);
}

void SettingsCubit::follow() {
    // Both the configuration's signal and _apply may call this for one change; the comparison lets
    // stateChanged go out once.
    if (config_.settings() == state_) return;
    // Assigned before the signal, so slots that read state() see the new values.
    state_ = config_.settings();
    emit stateChanged();
}

QCoro::Task<void> SettingsCubit::_apply(Change change) {
    // The cubit may be destroyed while the write is pending; the guarded pointer keeps the resumed
    // coroutine from touching it.
    QPointer<SettingsCubit> self(this);
    // An exception from here leaves the coroutine before follow, so state_ stays as it was.
    co_await config_.updateSettings(std::move(change));
    if (self) follow();
}

// The argument is captured by copy because the setter returns while the change may still be
// waiting to run.
#define ORBANIX_SET(field, value) [=](const AppSettings& s) { return s.copyWith({.field = (value)}); }

QCoro::Task<void> SettingsCubit::setTheme(ThemeChoice choice) {
    return _apply(ORBANIX_SET(themeChoice, choice));
}
QCoro::Task<void> SettingsCubit::setSeedColor(uint32_t argb) {
    return _apply(ORBANIX_SET(seedColor, argb));
}
QCoro::Task<void> SettingsCubit::setLanguage(QString code) {
    return _apply(ORBANIX_SET(languageCode, code));
}
QCoro::Task<void> SettingsCubit::setClockFormat(ClockFormat format) {
    return _apply(ORBANIX_SET(clockFormat, format));
}
QCoro::Task<void> SettingsCubit::setStreamFormat(StreamFormat format) {
    return _apply(ORBANIX_SET(streamFormat, format));
}
QCoro::Task<void> SettingsCubit::setVideoFit(VideoFitMode mode) {
    return _apply(ORBANIX_SET(videoFit, mode));
}
QCoro::Task<void> SettingsCubit::setSubtitlesEnabled(bool on) {
    return _apply(ORBANIX_SET(subtitlesEnabled, on));
}
QCoro::Task<void> SettingsCubit::setSubtitleSize(double size) {
    // A size of 80 is stored as 72, and 10 as 16.
    return _apply(ORBANIX_SET(subtitleSize, qBound(16.0, size, 72.0)));
}
QCoro::Task<void> SettingsCubit::setSubtitleColor(uint32_t argb) {
    return _apply(ORBANIX_SET(subtitleColor, argb));
}
QCoro::Task<void> SettingsCubit::setSubtitleBackgroundOpacity(double opacity) {
    return _apply(ORBANIX_SET(subtitleBackgroundOpacity, qBound(0.0, opacity, 1.0)));
}
QCoro::Task<void> SettingsCubit::setShowDiagnostics(bool on) {
    return _apply(ORBANIX_SET(showDiagnostics, on));
}
QCoro::Task<void> SettingsCubit::setAutoUpdate(AutoUpdatePolicy policy) {
    return _apply(ORBANIX_SET(autoUpdate, policy));
}
QCoro::Task<void> SettingsCubit::setParentalEnabled(bool on) {
    return _apply(ORBANIX_SET(parentalEnabled, on));
}
QCoro::Task<void> SettingsCubit::setPin(QString pin) {
    return _apply(ORBANIX_SET(parentalPinHash, hashPin(pin)));
}
QCoro::Task<void> SettingsCubit::setExternalPlayerPath(QString path) {
    return _apply(ORBANIX_SET(externalPlayerPath, path));
}
QCoro::Task<void> SettingsCubit::setVolume(double volume) {
    const double v = qBound(0.0, volume, 100.0);
    // Written out by hand because it sets two fields in one change, so volume and unmuting land in
    // the same write.
    return _apply([v](const AppSettings& s) { return s.copyWith({.volume = v, .muted = false}); });
}
QCoro::Task<void> SettingsCubit::setMuted(bool muted) {
    return _apply(ORBANIX_SET(muted, muted));
}

#undef ORBANIX_SET

bool SettingsCubit::verifyPin(const QString& pin) const {
    // The PIN is kept as a hash, so the typed one is hashed the same way and the results compared.
    return hashPin(pin) == state_.parentalPinHash;
}

DeviceIdentity SettingsCubit::device() const {
    if (!config_.device()) throw std::logic_error("ConfigRepository.load() precisa rodar antes.");
    return *config_.device();
}

} // namespace orbanix
