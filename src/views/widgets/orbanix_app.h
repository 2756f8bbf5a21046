#pragma once
// What QML sees of the application as a whole: a thin typed facade over the composition root (AppRoot),
// with the current translations, the theme, the page stack, the PIN dialog's request and the window's
// transient message. QML reaches it as the singleton `OrbanixApp`. Screen controllers are not reached
// through it: the application makes them and hands them to the QML that shows them.
#include "app/sections.h"
#include "app_theme.h"
#include "shared/i18n/app_strings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace orbanix {
class AppRoot;
class Navigator;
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

// The section registry as QML types it (its kinds: `Sections.Live`...).
struct SectionsForeign {
    Q_GADGET
    QML_FOREIGN(orbanix::Sections)
    QML_NAMED_ELEMENT(Sections)
    QML_UNCREATABLE("The application registers the sections.")
};

class OrbanixApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Re-announced whenever the translations change, so `OrbanixApp.strings.t(key)` in a binding follows the
    // language. `strings` is the localization holder itself (t(key), f(key, values)).
    Q_PROPERTY(QObject* strings READ stringsObject NOTIFY stringsChanged)
    Q_PROPERTY(orbanix::ui::AppTheme* theme READ theme CONSTANT)
    // The pages over the home screen (a list model with "source", "controller" and "pageId"; pop()).
    Q_PROPERTY(QObject* navigator READ navigatorObject CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    // Stored secrets could not be read at start (the keyring did not answer): nothing is written until a
    // restart reads them, and the window says so.
    Q_PROPERTY(bool secretsUnavailable READ secretsUnavailable CONSTANT)
    // The one PIN dialog's request, answered by the PinDialog in the window.
    Q_PROPERTY(QObject* pinPrompt READ pinPromptObject CONSTANT)

public:
    // The first instance made is the one QML's singleton hands out.
    explicit OrbanixApp(AppRoot& root, QObject* parent = nullptr);
    ~OrbanixApp() override;

    static OrbanixApp* create(QQmlEngine*, QJSEngine*);

    AppRoot& root() { return root_; }
    Navigator& navigator();
    LocalizationCubit& localization();
    SettingsCubit& settings();
    PlaylistCubit& playlists();
    CatalogCubit& catalog();
    RemoteCubit& remote();
    AdultGateCubit& adultGate();
    SearchCubit& search();
    PinPrompt& pinPrompt();
    AppTheme* theme() { return theme_; }

    // The one transient message of the window: replaces whatever message is showing.
    Q_INVOKABLE void showSnack(const QString& text);

    static QString appVersion();
    bool secretsUnavailable() const;

signals:
    void stringsChanged();
    void snackRequested(const QString& text);

private:
    QObject* stringsObject();
    QObject* navigatorObject();
    QObject* pinPromptObject();
    void applyTheme(bool animate);

    AppRoot& root_;
    AppTheme* theme_;
};

} // namespace orbanix::ui
