#include "blocs/settings_cubit.h"

#include "repositories/config_repository.h"
#include "repositories/secret_box.h"

#include <QtGlobal>

#include <stdexcept>

namespace orbanix {

SettingsCubit::SettingsCubit(ConfigRepository& config, QObject* parent)
    : QObject(parent)
    , config_(config)
    , state_(config.settings()) {}

QCoro::Task<void> SettingsCubit::_apply(AppSettings next) {
    if (next != state_) {
        state_ = next;
        emit stateChanged();
    }
    co_await config_.saveSettings(std::move(next));
}

QCoro::Task<void> SettingsCubit::setTheme(ThemeChoice choice) {
    return _apply(state_.copyWith({.themeChoice = choice}));
}
QCoro::Task<void> SettingsCubit::setSeedColor(uint32_t argb) {
    return _apply(state_.copyWith({.seedColor = argb}));
}
QCoro::Task<void> SettingsCubit::setLanguage(QString code) {
    return _apply(state_.copyWith({.languageCode = std::move(code)}));
}
QCoro::Task<void> SettingsCubit::setClockFormat(ClockFormat format) {
    return _apply(state_.copyWith({.clockFormat = format}));
}
QCoro::Task<void> SettingsCubit::setStreamFormat(StreamFormat format) {
    return _apply(state_.copyWith({.streamFormat = format}));
}
QCoro::Task<void> SettingsCubit::setVideoFit(VideoFitMode mode) {
    return _apply(state_.copyWith({.videoFit = mode}));
}
QCoro::Task<void> SettingsCubit::setSubtitlesEnabled(bool on) {
    return _apply(state_.copyWith({.subtitlesEnabled = on}));
}
QCoro::Task<void> SettingsCubit::setSubtitleSize(double size) {
    return _apply(state_.copyWith({.subtitleSize = qBound(16.0, size, 72.0)}));
}
QCoro::Task<void> SettingsCubit::setSubtitleColor(uint32_t argb) {
    return _apply(state_.copyWith({.subtitleColor = argb}));
}
QCoro::Task<void> SettingsCubit::setSubtitleBackgroundOpacity(double opacity) {
    return _apply(state_.copyWith({.subtitleBackgroundOpacity = qBound(0.0, opacity, 1.0)}));
}
QCoro::Task<void> SettingsCubit::setShowDiagnostics(bool on) {
    return _apply(state_.copyWith({.showDiagnostics = on}));
}
QCoro::Task<void> SettingsCubit::setAutoUpdate(AutoUpdatePolicy policy) {
    return _apply(state_.copyWith({.autoUpdate = policy}));
}
QCoro::Task<void> SettingsCubit::setParentalEnabled(bool on) {
    return _apply(state_.copyWith({.parentalEnabled = on}));
}
QCoro::Task<void> SettingsCubit::setPin(QString pin) {
    return _apply(state_.copyWith({.parentalPinHash = hashPin(pin)}));
}
QCoro::Task<void> SettingsCubit::setExternalPlayerPath(QString path) {
    return _apply(state_.copyWith({.externalPlayerPath = std::move(path)}));
}
QCoro::Task<void> SettingsCubit::setVolume(double volume) {
    return _apply(state_.copyWith({.volume = qBound(0.0, volume, 100.0), .muted = false}));
}
QCoro::Task<void> SettingsCubit::setMuted(bool muted) {
    return _apply(state_.copyWith({.muted = muted}));
}

bool SettingsCubit::verifyPin(const QString& pin) const {
    return hashPin(pin) == state_.parentalPinHash;
}

DeviceIdentity SettingsCubit::device() const {
    if (!config_.device()) throw std::logic_error("ConfigRepository.load() precisa rodar antes.");
    return *config_.device();
}

} // namespace orbanix
