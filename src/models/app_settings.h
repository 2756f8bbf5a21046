#pragma once

// Every user preference, and the small enums the preferences are made of. Stored under "settings" in
// config.json; an unknown or damaged value falls back to its default.

#include "shared/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orbanix {

enum class ThemeChoice { system, light, dark };
enum class ClockFormat { h24, h12 };
enum class StreamFormat { hls, mpegts };
enum class AutoUpdatePolicy { everyLaunch, daily, every2Days, manual };
enum class VideoFitMode { contain, cover, fill };

// Stored names, spelled exactly as written to config.json.
QString enumName(ThemeChoice v);
QString enumName(ClockFormat v);
QString enumName(StreamFormat v);
QString enumName(AutoUpdatePolicy v);
QString enumName(VideoFitMode v);

// The value whose name equals the text exactly; the default for anything else.
ThemeChoice parseThemeChoice(QStringView text);
ClockFormat parseClockFormat(QStringView text);
StreamFormat parseStreamFormat(QStringView text);
AutoUpdatePolicy parseAutoUpdatePolicy(QStringView text);
VideoFitMode parseVideoFitMode(QStringView text);

// "m3u8" / "ts": the file extension of live stream addresses.
QString streamFormatExtension(StreamFormat v);
// "HLS (m3u8)" / "MPEG-TS (ts)"
QString streamFormatLabel(StreamFormat v);

// How old a cached catalog may get before opening the playlist syncs it; none for `manual`.
std::optional<std::chrono::seconds> autoUpdateMaxAge(AutoUpdatePolicy v);
// Whether a playlist last synced at `lastSyncAt` should be synced again now.
bool shouldRefresh(AutoUpdatePolicy policy, const std::optional<QDateTime>& lastSyncAt,
                   const QDateTime& now = QDateTime::currentDateTime());

// Language codes the program ships translations for, with their display names, in selector order.
const QList<std::pair<QString, QString>>& supportedLanguages();
bool isSupportedLanguage(QStringView code);

// The built-in parental PIN digest (a build setting).
QString defaultPinHash();

struct AppSettings {
    QString languageCode = QStringLiteral("pt");
    ThemeChoice themeChoice = ThemeChoice::dark;
    uint32_t seedColor = 0xFF002894; // ARGB
    ClockFormat clockFormat = ClockFormat::h24;
    StreamFormat streamFormat = StreamFormat::mpegts;
    AutoUpdatePolicy autoUpdate = AutoUpdatePolicy::daily;
    VideoFitMode videoFit = VideoFitMode::contain;
    bool subtitlesEnabled = true;
    double subtitleSize = 32.0;
    uint32_t subtitleColor = 0xFFFFFFFF; // ARGB
    double subtitleBackgroundOpacity = 0.5;
    QString parentalPinHash = defaultPinHash();
    bool parentalEnabled = true;
    std::optional<QString> activePlaylistId;
    std::optional<QString> externalPlayerPath;
    bool showDiagnostics = false;
    double volume = 100.0; // percent
    bool muted = false;

    struct Patch {
        std::optional<QString> languageCode{};
        std::optional<ThemeChoice> themeChoice{};
        std::optional<uint32_t> seedColor{};
        std::optional<ClockFormat> clockFormat{};
        std::optional<StreamFormat> streamFormat{};
        std::optional<AutoUpdatePolicy> autoUpdate{};
        std::optional<VideoFitMode> videoFit{};
        std::optional<bool> subtitlesEnabled{};
        std::optional<double> subtitleSize{};
        std::optional<uint32_t> subtitleColor{};
        std::optional<double> subtitleBackgroundOpacity{};
        std::optional<QString> parentalPinHash{};
        std::optional<bool> parentalEnabled{};
        std::optional<QString> activePlaylistId{};
        std::optional<QString> externalPlayerPath{};
        std::optional<bool> showDiagnostics{};
        std::optional<double> volume{};
        std::optional<bool> muted{};
        bool clearActivePlaylist = false; // wins over `activePlaylistId`
    };
    AppSettings copyWith(const Patch& p) const;

    bool usingDefaultPin() const;

    static AppSettings fromJson(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const AppSettings&) const = default;
};

} // namespace orbanix
