#pragma once

// Every user preference as the screens see it, following config.json: a change is written first and
// shown once it is on disk.

#include "models/app_settings.h"
#include "models/device_identity.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace orbanix {

class ConfigRepository;

class SettingsCubit : public QObject {
    Q_OBJECT

public:
    explicit SettingsCubit(ConfigRepository& config, QObject* parent = nullptr);

    const AppSettings& state() const { return state_; }

    // Each setter changes only its own field, on the settings as they are when the write starts, and
    // publishes once config.json holds it. A failed write reaches the caller and nothing changes.
    QCoro::Task<void> setTheme(ThemeChoice choice);
    QCoro::Task<void> setSeedColor(uint32_t argb);
    // The caller also loads the translations of the language.
    QCoro::Task<void> setLanguage(QString code);
    QCoro::Task<void> setClockFormat(ClockFormat format);
    QCoro::Task<void> setStreamFormat(StreamFormat format);
    QCoro::Task<void> setVideoFit(VideoFitMode mode);
    QCoro::Task<void> setSubtitlesEnabled(bool on);
    QCoro::Task<void> setSubtitleSize(double size); // clamped to 16..72
    QCoro::Task<void> setSubtitleColor(uint32_t argb);
    QCoro::Task<void> setSubtitleBackgroundOpacity(double opacity); // clamped to 0..1
    QCoro::Task<void> setShowDiagnostics(bool on);
    QCoro::Task<void> setAutoUpdate(AutoUpdatePolicy policy);
    QCoro::Task<void> setParentalEnabled(bool on);
    QCoro::Task<void> setPin(QString pin);
    QCoro::Task<void> setExternalPlayerPath(QString path);
    // Clamped to 0..100; also unmutes.
    QCoro::Task<void> setVolume(double volume);
    QCoro::Task<void> setMuted(bool muted);

    // Whether `pin` is the parental PIN (the built-in one until the user sets another).
    bool verifyPin(const QString& pin) const;
    // The device identity; throws std::logic_error before the configuration is loaded.
    DeviceIdentity device() const;

signals:
    void stateChanged();

private:
    using Change = std::function<AppSettings(const AppSettings&)>;
    QCoro::Task<void> _apply(Change change);
    void follow();

    ConfigRepository& config_;
    AppSettings state_;
};

} // namespace orbanix
