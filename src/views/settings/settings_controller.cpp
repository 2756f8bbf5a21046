/*
 * Serves the settings screen in both directions: getters read the current state of the cubits, and
 * operations run as coroutines that write back through them. Signals from the cubits are passed on
 * as this object's own, so most controls refresh from stored state and not from the value just
 * sent. The two switches are the exception and show the toggled value while their write runs. The
 * coroutines can outlast the controller, so they hold a QPointer to it and check that after
 * waiting, before touching members. Failures that are caught end as a translated message through
 * report().
 */
#include "settings_controller.h"

#include "app/parental_control.h"
#include "app/pin_prompt.h"
#include "app/screen_context.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/settings_cubit.h"
#include "repositories/local_store.h"
#include "shared/platform/external_player.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include <exception>

namespace orbanix::ui {

namespace {

// Turns a position from QML into an enum value. Count must equal the number of enumerators: with
// 3, index 1 gives the second value, while -1 or 3 gives the fallback.
template <typename E> E enumAt(int index, E fallback, int count) {
    return index >= 0 && index < count ? E(index) : fallback;
}

QVariantList argbList(const QList<uint32_t>& values) {
    QVariantList list;
    for (uint32_t v : values)
        list.append(QVariant::fromValue(quint32(v)));
    return list;
}

} // namespace

const QList<uint32_t>& SettingsController::accentColorValues() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QList<uint32_t> values{0xFF002894, 0xFF2563EB, 0xFF0EA5A4, 0xFF7C3AED,
                                        0xFFED1300, 0xFFEA580C, 0xFF1F9B00, 0xFF64748B};
    return values;
}

const QList<uint32_t>& SettingsController::subtitleColorValues() {
    static const QList<uint32_t> values{0xFFFFFFFF, 0xFFFFEB3B, 0xFF00E5FF, 0xFF69F0AE};
    return values;
}

// An empty finder is replaced by the platform look-up. The members are initialised in the order
// the header declares them, whatever the order here.
SettingsController::SettingsController(Dependencies deps, QObject* parent)
    : QObject(parent)
    , settings_(&deps.settings)
    , catalog_(&deps.catalog)
    , playlists_(&deps.playlists)
    , adultGate_(&deps.adultGate)
    , screen_(deps.screen)
    , store_(&deps.store)
    , pinPrompt_(&deps.pinPrompt)
    , findVlc_(deps.findVlc ? std::move(deps.findVlc) : VlcFinder(&findInstalledVlc)) {
    // The unlocked row depends on parental control as well as on the gate, so a settings change
    // has to recompute it too.
    connect(settings_, &SettingsCubit::stateChanged, this, [this] {
        emit settingsChanged();
        updateAdultUnlocked();
    });
    connect(adultGate_, &AdultGateCubit::stateChanged, this, &SettingsController::updateAdultUnlocked);
    connect(catalog_, &CatalogCubit::stateChanged, this, &SettingsController::hiddenCountsChanged);
    updateAdultUnlocked();
    // The task is dropped, not awaited: a QCoro task starts at once and carries on without its
    // handle, so construction does not wait for the disk.
    _measureDisk();
}

// Reading the device identity may throw, and a property getter has no way to report that to QML,
// so a failure shows as an empty text.
QString SettingsController::macAddress() const {
    try {
        return settings_ ? settings_->device().mac : QString();
    } catch (const std::exception&) {
        return {};
    }
}

QString SettingsController::deviceKey() const {
    try {
        return settings_ ? settings_->device().deviceKey : QString();
    } catch (const std::exception&) {
        return {};
    }
}

int SettingsController::themeChoice() const {
    return int(settings_->state().themeChoice);
}
quint32 SettingsController::seedColor() const {
    return settings_->state().seedColor;
}
QString SettingsController::languageCode() const {
    return settings_->state().languageCode;
}
int SettingsController::clockFormat() const {
    return int(settings_->state().clockFormat);
}
int SettingsController::streamFormat() const {
    return int(settings_->state().streamFormat);
}
int SettingsController::videoFit() const {
    return int(settings_->state().videoFit);
}
bool SettingsController::subtitlesEnabled() const {
    // The toggled value wins while it is set: stored false with an override of true shows true
    // until toggle() clears the override.
    return subtitlesToggled_.value_or(settings_->state().subtitlesEnabled);
}
double SettingsController::subtitleSize() const {
    return settings_->state().subtitleSize;
}
double SettingsController::subtitleBackgroundOpacity() const {
    return settings_->state().subtitleBackgroundOpacity;
}
quint32 SettingsController::subtitleColor() const {
    return settings_->state().subtitleColor;
}
bool SettingsController::showDiagnostics() const {
    return diagnosticsToggled_.value_or(settings_->state().showDiagnostics);
}
int SettingsController::autoUpdate() const {
    return int(settings_->state().autoUpdate);
}
bool SettingsController::parentalEnabled() const {
    return settings_->state().parentalEnabled;
}
bool SettingsController::usingDefaultPin() const {
    return settings_->state().usingDefaultPin();
}
QString SettingsController::externalPlayerPath() const {
    return settings_->state().externalPlayerPath.value_or(QString());
}

int SettingsController::hiddenLiveCount() const {
    return int(catalog_->state().userState.hiddenCategories(CatalogSection::live).size());
}
int SettingsController::hiddenMovieCount() const {
    return int(catalog_->state().userState.hiddenCategories(CatalogSection::movies).size());
}
int SettingsController::hiddenSeriesCount() const {
    return int(catalog_->state().userState.hiddenCategories(CatalogSection::series).size());
}

QString SettingsController::storagePath() const {
    return store_->rootPath();
}
QString SettingsController::storageText() const {
    // The optional tells "not measured yet" from a measured size of zero bytes.
    return diskBytes_ ? formatBytes(*diskBytes_) : QStringLiteral("…");
}

QVariantList SettingsController::accentColors() const {
    return argbList(accentColorValues());
}
QVariantList SettingsController::subtitleColors() const {
    return argbList(subtitleColorValues());
}

QVariantList SettingsController::languages() const {
    QVariantList list;
    for (const auto& [code, name] : supportedLanguages())
        list.append(QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}});
    return list;
}

QStringList SettingsController::streamFormatLabels() const {
    return {streamFormatLabel(StreamFormat::hls), streamFormatLabel(StreamFormat::mpegts)};
}

// The change is taken by value, so the lambda and what it captured live in this coroutine's frame
// until the write ends. A std::exception stops here and becomes a message, so callers cannot learn
// of a failure by catching it.
QCoro::Task<void> SettingsController::write(std::function<QCoro::Task<void>(SettingsCubit&)> change) {
    QPointer<SettingsController> self(this);
    if (!settings_) co_return;
    try {
        co_await change(*settings_);
    } catch (const std::exception&) {
        if (self) report(QStringLiteral("update_failed"));
    }
}

void SettingsController::setThemeChoice(int choice) {
    // An out-of-range position is not rejected: it writes the fallback, here dark. The other enum
    // setters work the same way, each with its own count.
    const ThemeChoice v = enumAt(choice, ThemeChoice::dark, 3);
    write([v](SettingsCubit& s) { return s.setTheme(v); });
}
void SettingsController::setSeedColor(quint32 argb) {
    write([argb](SettingsCubit& s) { return s.setSeedColor(argb); });
}
void SettingsController::setClockFormat(int format) {
    const ClockFormat v = enumAt(format, ClockFormat::h24, 2);
    write([v](SettingsCubit& s) { return s.setClockFormat(v); });
}
void SettingsController::setStreamFormat(int format) {
    const StreamFormat v = enumAt(format, StreamFormat::mpegts, 2);
    write([v](SettingsCubit& s) { return s.setStreamFormat(v); });
}
void SettingsController::setVideoFit(int mode) {
    const VideoFitMode v = enumAt(mode, VideoFitMode::contain, 3);
    write([v](SettingsCubit& s) { return s.setVideoFit(v); });
}
void SettingsController::setSubtitlesEnabled(bool on) {
    toggle(subtitlesToggled_, on, [on](SettingsCubit& s) { return s.setSubtitlesEnabled(on); });
}
void SettingsController::setSubtitleSize(double size) {
    write([size](SettingsCubit& s) { return s.setSubtitleSize(size); });
}
void SettingsController::setSubtitleBackgroundOpacity(double opacity) {
    write([opacity](SettingsCubit& s) { return s.setSubtitleBackgroundOpacity(opacity); });
}
void SettingsController::setSubtitleColor(quint32 argb) {
    write([argb](SettingsCubit& s) { return s.setSubtitleColor(argb); });
}
void SettingsController::setShowDiagnostics(bool on) {
    toggle(diagnosticsToggled_, on, [on](SettingsCubit& s) { return s.setShowDiagnostics(on); });
}

QCoro::Task<void> SettingsController::toggle(std::optional<bool>& shown, bool on,
                                             std::function<QCoro::Task<void>(SettingsCubit&)> change) {
    // The switch keeps the value it was toggled to while the write runs, and goes back only when the
    // write fails (the stored value is shown again then).
    QPointer<SettingsController> self(this);
    shown = on;
    // Sent before the write starts, so the switch shows its new position without waiting for
    // storage.
    emit settingsChanged();
    co_await write(std::move(change));
    // Toggling on and then off leaves the override at false when the first write ends; it differs
    // from this call's value, so clearing it is left to the second call.
    if (!self || shown != on) co_return;
    // Must come before the comparison below, since both getters prefer the override to the stored
    // value. The address of the reference tells which of the two switches this call serves.
    shown.reset();
    // Back to the stored value only when the write failed.
    if ((&shown == &subtitlesToggled_ ? subtitlesEnabled() : showDiagnostics()) != on) emit settingsChanged();
}
void SettingsController::setAutoUpdate(int policy) {
    const AutoUpdatePolicy v = enumAt(policy, AutoUpdatePolicy::daily, 4);
    write([v](SettingsCubit& s) { return s.setAutoUpdate(v); });
}

// The code is taken by value because the caller's string may be gone once this suspends.
// Unsupported codes are ignored without a message.
QCoro::Task<void> SettingsController::_setLanguage(QString code) {
    QPointer<SettingsController> self(this);
    if (!settings_ || !isSupportedLanguage(code)) co_return;
    try {
        co_await settings_->setLanguage(code);
    } catch (const std::exception&) {
        if (self) report(QStringLiteral("update_failed"));
        // Without a stored language the translations are not loaded, so the texts on screen stay
        // in the language they had.
        co_return;
    }
    if (!self) co_return;
    co_await screen_.strings().load(code);
}

QCoro::Task<void> SettingsController::_toggleParental(bool on) {
    QPointer<SettingsController> self(this);
    if (!settings_ || !adultGate_ || !pinPrompt_) co_return;
    // The PIN flow can still be running when the controller is gone, so its messages pass through
    // a guarded pointer and are dropped in that case.
    const auto tell = [self](const QString& key) {
        if (self) self->report(key);
    };
    const ParentalContext context{
        .prompt = *pinPrompt_, .settings = *settings_, .gate = *adultGate_, .report = tell};
    co_await setParentalControl(context, on);
    // The switch follows the settings; tell it again when the flow left them as they were.
    if (self) emit settingsChanged();
}

QCoro::Task<void> SettingsController::_changePin() {
    QPointer<SettingsController> self(this);
    if (!settings_ || !adultGate_ || !pinPrompt_) co_return;
    // Guarded for the same reason as in _toggleParental: the prompt may be answered after the
    // section has closed.
    const auto tell = [self](const QString& key) {
        if (self) self->report(key);
    };
    const ParentalContext context{
        .prompt = *pinPrompt_, .settings = *settings_, .gate = *adultGate_, .report = tell};
    co_await changeParentalPin(context);
}

void SettingsController::lockAdultNow() {
    if (!adultGate_) return;
    // The adultUnlocked property is not set here; it follows when the gate's stateChanged reaches
    // updateAdultUnlocked().
    adultGate_->lock();
    report(QStringLiteral("adult_locked_again"));
}

QCoro::Task<void> SettingsController::_editHiddenCategories(int section) {
    QPointer<SettingsController> self(this);
    // The range check has to come first, because the choice below would take any other number for
    // series.
    if (!catalog_ || section < HiddenLive || section > HiddenSeries) co_return;
    const CatalogSection which = section == HiddenLive     ? CatalogSection::live
                                 : section == HiddenMovies ? CatalogSection::movies
                                                           : CatalogSection::series;
    const CatalogState& state = catalog_->state();
    const Catalog& catalog = *state.catalog;
    const QList<ContentCategory>& categories = which == CatalogSection::live     ? catalog.liveCategories
                                               : which == CatalogSection::movies ? catalog.movieCategories
                                                                                 : catalog.seriesCategories;
    if (state.status != CatalogStatus::ready || categories.isEmpty()) {
        report(QStringLiteral("no_information"));
        co_return;
    }
    const QStringList hidden = state.userState.hiddenCategories(which).items();
    // show() takes both lists by value, so a catalog change while the dialog is open does not
    // alter what is being edited.
    const std::optional<QStringList> result = co_await hiddenCategories_.show(categories, hidden);
    // No result means cancelled and writes nothing. An empty list is a real answer and is stored
    // as "nothing hidden".
    if (!result || !self || !catalog_) co_return;
    try {
        co_await catalog_->setHiddenCategories(which, OrderedIdSet(*result));
    } catch (const std::exception&) {
        if (self) report(QStringLiteral("update_failed"));
    }
}

QCoro::Task<void> SettingsController::_clearHistory(int which) {
    QPointer<SettingsController> self(this);
    if (!catalog_ || which < ChannelsHistory || which > SeriesHistory) co_return;
    // Exactly one flag is set for a number in range: MoviesHistory, which is 1, gives channels
    // false, movies true, series false.
    const CatalogCubit::HistoryChoice choice{.channels = which == ChannelsHistory,
                                             .movies = which == MoviesHistory,
                                             .series = which == SeriesHistory};
    try {
        co_await catalog_->clearHistory(choice);
    } catch (const std::exception&) {
        if (self) report(QStringLiteral("update_failed"));
        co_return;
    }
    if (self) report(QStringLiteral("clear_history"));
}

QCoro::Task<void> SettingsController::_clearCache() {
    QPointer<SettingsController> self(this);
    if (!playlists_) co_return;
    // The ids are gathered before the wait, so the clearing covers the playlists known at this
    // moment.
    QStringList ids;
    for (const Playlist& p : playlists_->state().playlists)
        ids.append(p.id);
    try {
        co_await store_->clearCatalogCache(ids);
    } catch (const std::exception&) {
        if (self) report(QStringLiteral("update_failed"));
        co_return;
    }
    if (!self) co_return;
    report(QStringLiteral("cache_cleared"));
    // Measured again so that the storage text reflects the cleared files; the message above does
    // not wait for it.
    co_await _measureDisk();
}

QCoro::Task<void> SettingsController::_detectVlc() {
    QPointer<SettingsController> self(this);
    const std::optional<QString> path = findVlc_();
    // Finding nothing leaves a path stored earlier as it is.
    if (!path) {
        report(QStringLiteral("install_external_player"));
        co_return;
    }
    if (!settings_) co_return;
    try {
        co_await settings_->setExternalPlayerPath(*path);
    } catch (const std::exception&) {
        if (self) report(QStringLiteral("update_failed"));
        co_return;
    }
    // Shows the path itself, so it goes to say() directly and not through report(), which would
    // treat it as a translation key.
    if (self) screen_.say(*path);
}

void SettingsController::clearExternalPlayer() {
    // Stored as an empty text, which reads back as no path.
    write([](SettingsCubit& s) { return s.setExternalPlayerPath(QString()); });
}

QCoro::Task<void> SettingsController::_measureDisk() {
    QPointer<SettingsController> self(this);
    const int64_t bytes = co_await store_->totalSize();
    if (!self) co_return;
    // During a later measurement the previous figure stays on show, since it is replaced only when
    // the new one arrives.
    diskBytes_ = bytes;
    emit storageChanged();
}

void SettingsController::copy(const QString& value) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(value);
    report(QStringLiteral("copied"));
}

// Takes a translation key, not finished text, and looks it up when called, so the message is in
// the language loaded at that time.
void SettingsController::report(const QString& key) {
    screen_.say(screen_.t(key));
}

// Keeps the last answer so that the signal goes out on a real change only. With the gate unlocked,
// turning parental control off still makes this false, and the "lock now" row has nothing to
// offer.
void SettingsController::updateAdultUnlocked() {
    const bool unlocked =
        settings_ && adultGate_ && settings_->state().parentalEnabled && adultGate_->unlocked();
    if (unlocked == adultUnlocked_) return;
    adultUnlocked_ = unlocked;
    emit adultUnlockedChanged();
}

} // namespace orbanix::ui
