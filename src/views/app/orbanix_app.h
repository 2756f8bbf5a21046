#pragma once
// The application root: the state holders every screen shares, made once and lazily, the current
// translations and the theme. QML reaches it as the singleton `OrbanixApp`; C++ controllers through
// OrbanixApp::instance().
#include "app_theme.h"
#include "shared/i18n/app_strings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace orbanix {
class LocalizationCubit;
class SettingsCubit;
class PlaylistCubit;
class CatalogCubit;
class RemoteCubit;
class AdultGateCubit;
class SearchCubit;
class PinPrompt;
} // namespace orbanix

namespace orbanix::ui {

class HiddenCategoriesDialog;

class OrbanixApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Re-announced whenever the translations change, so `OrbanixApp.strings.t(key)` in a binding follows the
    // language. `strings` is the localization holder itself (t(key), f(key, values)).
    Q_PROPERTY(QObject* strings READ stringsObject NOTIFY stringsChanged)
    Q_PROPERTY(orbanix::ui::AppTheme* theme READ theme CONSTANT)
    Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
    Q_PROPERTY(QObject* playlists READ playlistsObject CONSTANT)
    Q_PROPERTY(QObject* catalog READ catalogObject CONSTANT)
    Q_PROPERTY(QObject* remote READ remoteObject CONSTANT)
    Q_PROPERTY(QObject* adultGate READ adultGateObject CONSTANT)
    Q_PROPERTY(QObject* search READ searchObject CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    // The one PIN dialog's request and the hidden categories dialog's request, answered by the dialogs in
    // the window.
    Q_PROPERTY(QObject* pinPrompt READ pinPromptObject CONSTANT)
    Q_PROPERTY(QObject* hiddenCategories READ hiddenCategoriesObject CONSTANT)

public:
    // Needs the registry filled and the configuration loaded (setUpLocator); `strings` are the translations
    // loaded at start-up. The first instance made becomes instance().
    explicit OrbanixApp(AppStrings strings, QObject* parent = nullptr);
    ~OrbanixApp() override;

    static OrbanixApp* instance();
    static OrbanixApp* create(QQmlEngine*, QJSEngine*);

    // The state holders, each made at its first use.
    LocalizationCubit& localization();
    SettingsCubit& settings();
    PlaylistCubit& playlists();
    CatalogCubit& catalog();
    RemoteCubit& remote();
    AdultGateCubit& adultGate();
    SearchCubit& search();
    PinPrompt& pinPrompt();
    HiddenCategoriesDialog& hiddenCategories();
    AppTheme* theme() { return theme_; }

    // The one transient message of the window: replaces whatever message is showing.
    Q_INVOKABLE void showSnack(const QString& text) { emit snackRequested(text); }
    // Translation look-ups for C++ callers.
    QString tr(const QString& key);

    static QString appVersion();

signals:
    void stringsChanged();
    void snackRequested(const QString& text);

private:
    QObject* stringsObject();
    QObject* settingsObject();
    QObject* playlistsObject();
    QObject* catalogObject();
    QObject* remoteObject();
    QObject* adultGateObject();
    QObject* searchObject();
    QObject* pinPromptObject();
    QObject* hiddenCategoriesObject();
    void applyTheme(bool animate);

    AppStrings initialStrings_;
    AppTheme* theme_;
    std::unique_ptr<LocalizationCubit> localization_;
    std::unique_ptr<SettingsCubit> settings_;
    std::unique_ptr<PlaylistCubit> playlists_;
    std::unique_ptr<CatalogCubit> catalog_;
    std::unique_ptr<RemoteCubit> remote_;
    std::unique_ptr<AdultGateCubit> adultGate_;
    std::unique_ptr<SearchCubit> search_;
    std::unique_ptr<PinPrompt> pinPrompt_;
    std::unique_ptr<HiddenCategoriesDialog> hiddenCategories_;
};

} // namespace orbanix::ui
