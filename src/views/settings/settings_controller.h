#pragma once

// Everything the settings section decides: the values its controls show, taken from the state holders,
// and the operations its controls start (writing a preference, the PIN flows, hiding categories, clearing
// histories and caches, finding VLC). The QML only lays these out; outcomes reach the user through the
// screen context's message line.

#include "hidden_categories_dialog.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

class TestSettingsController;

namespace orbanix {
class ScreenContext;
class SettingsCubit;
class CatalogCubit;
class PlaylistCubit;
class AdultGateCubit;
class LocalizationCubit;
class LocalStore;
class PinPrompt;
} // namespace orbanix

namespace orbanix::ui {

class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the settings section")
    // The device identity shown for the portal; empty before the configuration has one.
    Q_PROPERTY(QString macAddress READ macAddress NOTIFY settingsChanged)
    Q_PROPERTY(QString deviceKey READ deviceKey NOTIFY settingsChanged)
    // Enum values as their position in the declaration (ThemeChoice: system, light, dark; ...).
    Q_PROPERTY(int themeChoice READ themeChoice NOTIFY settingsChanged)
    Q_PROPERTY(quint32 seedColor READ seedColor NOTIFY settingsChanged)
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY settingsChanged)
    Q_PROPERTY(int clockFormat READ clockFormat NOTIFY settingsChanged)
    Q_PROPERTY(int streamFormat READ streamFormat NOTIFY settingsChanged)
    Q_PROPERTY(int videoFit READ videoFit NOTIFY settingsChanged)
    Q_PROPERTY(bool subtitlesEnabled READ subtitlesEnabled NOTIFY settingsChanged)
    Q_PROPERTY(double subtitleSize READ subtitleSize NOTIFY settingsChanged)
    Q_PROPERTY(double subtitleBackgroundOpacity READ subtitleBackgroundOpacity NOTIFY settingsChanged)
    Q_PROPERTY(quint32 subtitleColor READ subtitleColor NOTIFY settingsChanged)
    Q_PROPERTY(bool showDiagnostics READ showDiagnostics NOTIFY settingsChanged)
    Q_PROPERTY(int autoUpdate READ autoUpdate NOTIFY settingsChanged)
    Q_PROPERTY(bool parentalEnabled READ parentalEnabled NOTIFY settingsChanged)
    Q_PROPERTY(bool usingDefaultPin READ usingDefaultPin NOTIFY settingsChanged)
    // Empty when none is set.
    Q_PROPERTY(QString externalPlayerPath READ externalPlayerPath NOTIFY settingsChanged)
    // The "lock now" row: parental control on and adult content unlocked at this moment.
    Q_PROPERTY(bool adultUnlocked READ adultUnlocked NOTIFY adultUnlockedChanged)
    Q_PROPERTY(int hiddenLiveCount READ hiddenLiveCount NOTIFY hiddenCountsChanged)
    Q_PROPERTY(int hiddenMovieCount READ hiddenMovieCount NOTIFY hiddenCountsChanged)
    Q_PROPERTY(int hiddenSeriesCount READ hiddenSeriesCount NOTIFY hiddenCountsChanged)
    Q_PROPERTY(QString storagePath READ storagePath CONSTANT)
    // The measured disk use, formatted; "…" until measured.
    Q_PROPERTY(QString storageText READ storageText NOTIFY storageChanged)
    // Fixed choices: ARGB values, languages as {code, name}, stream format labels.
    Q_PROPERTY(QVariantList accentColors READ accentColors CONSTANT)
    Q_PROPERTY(QVariantList subtitleColors READ subtitleColors CONSTANT)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QStringList streamFormatLabels READ streamFormatLabels CONSTANT)
    // The hidden categories dialog's request, answered by the dialog this section shows.
    Q_PROPERTY(QObject* hiddenCategories READ hiddenCategoriesObject CONSTANT)

public:
    // The sections whose categories can be hidden, in the order of their rows.
    enum HiddenSection { HiddenLive = 0, HiddenMovies, HiddenSeries };
    Q_ENUM(HiddenSection)
    enum History { ChannelsHistory = 0, MoviesHistory, SeriesHistory };
    Q_ENUM(History)

    using VlcFinder = std::function<std::optional<QString>()>;

    struct Dependencies {
        SettingsCubit& settings;
        CatalogCubit& catalog;
        PlaylistCubit& playlists;
        AdultGateCubit& adultGate;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
        LocalStore& store;
        PinPrompt& pinPrompt;
        // Where VLC is installed, if anywhere (the platform's look-up unless a test answers).
        VlcFinder findVlc = {};
    };

    static const QList<uint32_t>& accentColorValues();
    static const QList<uint32_t>& subtitleColorValues();

    // Over the given state holders; messages go to the screen context's message line. The application
    // makes one for its section (its factory is registered at start-up).
    explicit SettingsController(Dependencies deps, QObject* parent = nullptr);

    QString macAddress() const;
    QString deviceKey() const;
    int themeChoice() const;
    quint32 seedColor() const;
    QString languageCode() const;
    int clockFormat() const;
    int streamFormat() const;
    int videoFit() const;
    bool subtitlesEnabled() const;
    double subtitleSize() const;
    double subtitleBackgroundOpacity() const;
    quint32 subtitleColor() const;
    bool showDiagnostics() const;
    int autoUpdate() const;
    bool parentalEnabled() const;
    bool usingDefaultPin() const;
    QString externalPlayerPath() const;
    bool adultUnlocked() const { return adultUnlocked_; }
    int hiddenLiveCount() const;
    int hiddenMovieCount() const;
    int hiddenSeriesCount() const;
    QString storagePath() const;
    QString storageText() const;
    QVariantList accentColors() const;
    QVariantList subtitleColors() const;
    QVariantList languages() const;
    QStringList streamFormatLabels() const;
    HiddenCategoriesDialog& hiddenCategoriesDialog() { return hiddenCategories_; }

    // Each writes one preference; a failed write is reported as "update_failed".
    Q_INVOKABLE void setThemeChoice(int choice);
    Q_INVOKABLE void setSeedColor(quint32 argb);
    // Writes the language, then loads its translations, so every screen redraws in it.
    Q_INVOKABLE void setLanguage(const QString& code) { _setLanguage(code); }
    Q_INVOKABLE void setClockFormat(int format);
    Q_INVOKABLE void setStreamFormat(int format);
    Q_INVOKABLE void setVideoFit(int mode);
    Q_INVOKABLE void setSubtitlesEnabled(bool on);
    Q_INVOKABLE void setSubtitleSize(double size);
    Q_INVOKABLE void setSubtitleBackgroundOpacity(double opacity);
    Q_INVOKABLE void setSubtitleColor(quint32 argb);
    Q_INVOKABLE void setShowDiagnostics(bool on);
    Q_INVOKABLE void setAutoUpdate(int policy);

    Q_INVOKABLE void toggleParental(bool on) { _toggleParental(on); }
    Q_INVOKABLE void changePin() { _changePin(); }
    Q_INVOKABLE void lockAdultNow();
    Q_INVOKABLE void editHiddenCategories(int section) { _editHiddenCategories(section); }
    Q_INVOKABLE void clearHistory(int which) { _clearHistory(which); }
    Q_INVOKABLE void clearCache() { _clearCache(); }
    Q_INVOKABLE void detectVlc() { _detectVlc(); }
    Q_INVOKABLE void clearExternalPlayer();
    Q_INVOKABLE void measureDisk() { _measureDisk(); }
    // Puts exactly `value` on the system clipboard and reports "copied".
    Q_INVOKABLE void copy(const QString& value);

signals:
    void settingsChanged();
    void adultUnlockedChanged();
    void hiddenCountsChanged();
    void storageChanged();

private:
    friend class ::TestSettingsController;
    // The operations as tasks, for callers that wait for them.
    QCoro::Task<void> _setLanguage(QString code);
    QCoro::Task<void> _toggleParental(bool on);
    QCoro::Task<void> _changePin();
    QCoro::Task<void> _editHiddenCategories(int section);
    QCoro::Task<void> _clearHistory(int which);
    QCoro::Task<void> _clearCache();
    QCoro::Task<void> _detectVlc();
    QCoro::Task<void> _measureDisk();

    QCoro::Task<void> toggle(std::optional<bool>& shown, bool on,
                             std::function<QCoro::Task<void>(SettingsCubit&)> change);
    // Runs one settings write and reports a failure.
    QCoro::Task<void> write(std::function<QCoro::Task<void>(SettingsCubit&)> change);
    void report(const QString& key);
    void updateAdultUnlocked();
    QObject* hiddenCategoriesObject() { return &hiddenCategories_; }

    QPointer<SettingsCubit> settings_;
    // The switches' toggled values while their writes run.
    std::optional<bool> subtitlesToggled_;
    std::optional<bool> diagnosticsToggled_;
    QPointer<CatalogCubit> catalog_;
    QPointer<PlaylistCubit> playlists_;
    QPointer<AdultGateCubit> adultGate_;
    ScreenContext& screen_;
    LocalStore* store_;
    QPointer<PinPrompt> pinPrompt_;
    HiddenCategoriesDialog hiddenCategories_;
    VlcFinder findVlc_;
    bool adultUnlocked_ = false;
    std::optional<int64_t> diskBytes_;
};

} // namespace orbanix::ui
