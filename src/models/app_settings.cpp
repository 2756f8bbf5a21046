/*
 * Turns the user preferences into JSON and back, and holds the small rules that depend on them.
 * Each enum has a table of stored names indexed by the enum value: enumName looks a name up by
 * position and the parse functions search for it, so a saved name returns as the same value.
 * fromJson starts from a default-constructed object and fills it with checked values, toJson
 * writes the same keys, and copyWith derives a changed copy. shouldRefresh weighs the update
 * policy against the last sync time to decide whether a playlist is due.
 */
#include "models/app_settings.h"

#include "build_config.h"
#include "shared/json_utils.h"

#include <algorithm>
#include <array>

namespace orbanix {

namespace {

// The index of the match becomes the enum value, so "light", at index 1 of the theme table, gives
// ThemeChoice::light. The comparison is exact and case-sensitive: "Light" gives the fallback.
template <typename E, std::size_t N>
E parseByName(QStringView text, const std::array<const char16_t*, N>& names, E fallback) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == QStringView(names[i])) return E(i);
    return fallback;
}

// Position is the only link between a name and its value, so each table must keep the order of its
// enum in the header. The texts are also in saved files: after renaming one, files holding the old
// text read as the fallback.
constexpr std::array<const char16_t*, 3> kThemeNames{u"system", u"light", u"dark"};
constexpr std::array<const char16_t*, 2> kClockNames{u"h24", u"h12"};
constexpr std::array<const char16_t*, 2> kStreamNames{u"hls", u"mpegts"};
constexpr std::array<const char16_t*, 4> kAutoUpdateNames{u"everyLaunch", u"daily", u"every2Days", u"manual"};
constexpr std::array<const char16_t*, 3> kFitNames{u"contain", u"cover", u"fill"};

// A colour stored as its ARGB integer; absent or null gives the default.
uint32_t readColor(json::Ref v, uint32_t fallback) {
    if (v.isNull()) return fallback;
    // Only the low 32 bits are kept: 0x1FF002894 becomes 0xFF002894, and -1 becomes 0xFFFFFFFF.
    return uint32_t(uint64_t(asInt(v, int64_t(fallback))) & 0xFFFFFFFFu);
}

// A number outside the range moves to the nearer bound instead of the fallback: a subtitle size of
// 100 with bounds 16 and 72 becomes 72, not 32.
double readClamped(json::Ref v, double fallback, double lo, double hi) {
    const double d = asDouble(v, fallback);
    // NaN from a stored "NaN" text would slip through std::clamp.
    if (d != d) return fallback;
    return std::clamp(d, lo, hi);
}

} // namespace

// The value is used as an index without a check, so a new enumerator needs its name at the same
// position in the table.
QString enumName(ThemeChoice v) {
    return QString::fromUtf16(kThemeNames[std::size_t(v)]);
}
QString enumName(ClockFormat v) {
    return QString::fromUtf16(kClockNames[std::size_t(v)]);
}
QString enumName(StreamFormat v) {
    return QString::fromUtf16(kStreamNames[std::size_t(v)]);
}
QString enumName(AutoUpdatePolicy v) {
    return QString::fromUtf16(kAutoUpdateNames[std::size_t(v)]);
}
QString enumName(VideoFitMode v) {
    return QString::fromUtf16(kFitNames[std::size_t(v)]);
}

// The fallbacks of these parsers repeat the member initialisers of AppSettings. Change both
// together, or an absent key would load as something other than the default of a new object.
ThemeChoice parseThemeChoice(QStringView t) {
    return parseByName(t, kThemeNames, ThemeChoice::dark);
}
ClockFormat parseClockFormat(QStringView t) {
    return parseByName(t, kClockNames, ClockFormat::h24);
}
StreamFormat parseStreamFormat(QStringView t) {
    return parseByName(t, kStreamNames, StreamFormat::mpegts);
}
AutoUpdatePolicy parseAutoUpdatePolicy(QStringView t) {
    return parseByName(t, kAutoUpdateNames, AutoUpdatePolicy::daily);
}
VideoFitMode parseVideoFitMode(QStringView t) {
    return parseByName(t, kFitNames, VideoFitMode::contain);
}

QString streamFormatExtension(StreamFormat v) {
    return v == StreamFormat::hls ? QStringLiteral("m3u8") : QStringLiteral("ts");
}

QString streamFormatLabel(StreamFormat v) {
    return v == StreamFormat::hls ? QStringLiteral("HLS (m3u8)") : QStringLiteral("MPEG-TS (ts)");
}

std::optional<std::chrono::seconds> autoUpdateMaxAge(AutoUpdatePolicy v) {
    using namespace std::chrono_literals;
    switch (v) {
    // Re-opening a playlist right after it synced (the portal sync reopening the active list, a quick switch
    // back and forth) should not download the whole catalog again.
    case AutoUpdatePolicy::everyLaunch:
        return std::chrono::seconds(10min);
    case AutoUpdatePolicy::daily:
        return std::chrono::seconds(24h);
    case AutoUpdatePolicy::every2Days:
        return std::chrono::seconds(48h);
    case AutoUpdatePolicy::manual:
        return std::nullopt;
    }
    return std::nullopt;
}

// The limit itself counts as due: with `daily`, a sync 23 h 59 min ago is still fresh and one
// exactly 24 h ago is not.
bool shouldRefresh(AutoUpdatePolicy policy, const std::optional<QDateTime>& lastSyncAt,
                   const QDateTime& now) {
    // Tested before the missing sync time, so under `manual` even a playlist that was never synced
    // stays untouched.
    if (policy == AutoUpdatePolicy::manual) return false;
    if (!lastSyncAt || !lastSyncAt->isValid()) return true;
    const auto maxAge = autoUpdateMaxAge(policy);
    if (!maxAge) return false;
    const qint64 elapsedMs = lastSyncAt->msecsTo(now);
    // A sync time in the future, as after the clock was set back, counts as fresh.
    if (elapsedMs < 0) return false;
    return elapsedMs >= std::chrono::milliseconds(*maxAge).count();
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QList<std::pair<QString, QString>>& supportedLanguages() {
    static const QList<std::pair<QString, QString>> languages{
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("en"), QStringLiteral("English")},
    };
    return languages;
}

bool isSupportedLanguage(QStringView code) {
    const auto& all = supportedLanguages();
    return std::any_of(all.begin(), all.end(), [&](const auto& l) { return l.first == code; });
}

QString defaultPinHash() {
    return QString::fromLatin1(build::defaultPinHash);
}

// An empty optional in the patch leaves the field as it is; the object itself is not changed.
AppSettings AppSettings::copyWith(const Patch& p) const {
    AppSettings s = *this;
    if (p.languageCode) s.languageCode = *p.languageCode;
    if (p.themeChoice) s.themeChoice = *p.themeChoice;
    if (p.seedColor) s.seedColor = *p.seedColor;
    if (p.clockFormat) s.clockFormat = *p.clockFormat;
    if (p.streamFormat) s.streamFormat = *p.streamFormat;
    if (p.autoUpdate) s.autoUpdate = *p.autoUpdate;
    if (p.videoFit) s.videoFit = *p.videoFit;
    if (p.subtitlesEnabled) s.subtitlesEnabled = *p.subtitlesEnabled;
    if (p.subtitleSize) s.subtitleSize = *p.subtitleSize;
    if (p.subtitleColor) s.subtitleColor = *p.subtitleColor;
    if (p.subtitleBackgroundOpacity) s.subtitleBackgroundOpacity = *p.subtitleBackgroundOpacity;
    if (p.parentalPinHash) s.parentalPinHash = *p.parentalPinHash;
    if (p.parentalEnabled) s.parentalEnabled = *p.parentalEnabled;
    // The field is itself optional, so the optional is copied whole instead of its content.
    if (p.activePlaylistId) s.activePlaylistId = p.activePlaylistId;
    // Must follow the assignment above, so that clearing wins when a patch holds both.
    if (p.clearActivePlaylist) s.activePlaylistId.reset();
    if (p.externalPlayerPath) s.externalPlayerPath = p.externalPlayerPath;
    if (p.showDiagnostics) s.showDiagnostics = *p.showDiagnostics;
    if (p.volume) s.volume = *p.volume;
    if (p.muted) s.muted = *p.muted;
    return s;
}

// Also true after loading settings without a stored hash, since fromJson fills in the built-in
// one.
bool AppSettings::usingDefaultPin() const {
    return parentalPinHash == defaultPinHash();
}

AppSettings AppSettings::fromJson(json::Ref o) {
    AppSettings s;
    const QString language = asString(o["language_code"]);
    // An unsupported code is dropped and the initialiser's language stays.
    if (isSupportedLanguage(language)) s.languageCode = language;
    s.themeChoice = parseThemeChoice(asString(o["theme"]));
    s.seedColor = readColor(o["seed_color"], s.seedColor);
    s.clockFormat = parseClockFormat(asString(o["clock_format"]));
    s.streamFormat = parseStreamFormat(asString(o["stream_format"]));
    s.autoUpdate = parseAutoUpdatePolicy(asString(o["auto_update"]));
    s.videoFit = parseVideoFitMode(asString(o["video_fit"]));
    s.subtitlesEnabled = asBool(o["subtitles_enabled"], true);
    // The numbers are the default, the lowest and the highest value; the default repeats the
    // initialiser in the header.
    s.subtitleSize = readClamped(o["subtitle_size"], 32.0, 16.0, 72.0);
    s.subtitleColor = readColor(o["subtitle_color"], s.subtitleColor);
    s.subtitleBackgroundOpacity = readClamped(o["subtitle_bg_opacity"], 0.5, 0.0, 1.0);
    s.parentalPinHash = asStringOrNull(o["parental_pin_hash"]).value_or(defaultPinHash());
    s.parentalEnabled = asBool(o["parental_enabled"], true);
    s.activePlaylistId = asStringOrNull(o["active_playlist_id"]);
    s.externalPlayerPath = asStringOrNull(o["external_player_path"]);
    s.showDiagnostics = asBool(o["show_diagnostics"], false);
    s.volume = readClamped(o["volume"], 100.0, 0.0, 100.0);
    s.muted = asBool(o["muted"], false);
    return s;
}

// The keys must match those in fromJson. Colours are widened to int64_t so that they stay
// positive: 0xFF002894 is passed on as 4278200468.
void AppSettings::toJson(json::Writer& w) const {
    w.beginObject()
        .field("language_code", languageCode)
        .field("theme", enumName(themeChoice))
        .field("seed_color", int64_t(seedColor))
        .field("clock_format", enumName(clockFormat))
        .field("stream_format", enumName(streamFormat))
        .field("auto_update", enumName(autoUpdate))
        .field("video_fit", enumName(videoFit))
        .field("subtitles_enabled", subtitlesEnabled)
        .field("subtitle_size", subtitleSize)
        .field("subtitle_color", int64_t(subtitleColor))
        .field("subtitle_bg_opacity", subtitleBackgroundOpacity)
        .field("parental_pin_hash", parentalPinHash)
        .field("parental_enabled", parentalEnabled)
        .field("active_playlist_id", activePlaylistId)
        .field("external_player_path", externalPlayerPath)
        .field("show_diagnostics", showDiagnostics)
        .field("volume", volume)
        .field("muted", muted)
        .endObject();
}

std::string AppSettings::toJson() const {
    json::Writer w;
    toJson(w);
    return w.str();
}

} // namespace orbanix
