/*
 * Owns the shared state holders and hands the same objects to C++ as references and to QML as
 * QObject pointers. A holder is built by its accessor on the first call, with repositories taken
 * from the locator where it needs them, so these must be registered by then. Two holders are also
 * wired on creation: localization changes become stringsChanged, and settings changes reapply the
 * theme. The constructor applies the theme itself, which makes the settings holder exist from the
 * start.
 */
#include "orbanix_app.h"

#include "app/pin_prompt.h"
#include "app_theme.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/remote_cubit.h"
#include "blocs/search_cubit.h"
#include "blocs/settings_cubit.h"
#include "build_config.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/remote_lists_repository.h"
#include "shared/locator.h"
#include "views/settings/hidden_categories_dialog.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace orbanix::ui {

namespace {
// A QPointer clears itself when the object is destroyed, so instance() then returns null instead
// of a dangling pointer.
QPointer<OrbanixApp> g_instance;
}

OrbanixApp::OrbanixApp(AppStrings strings, QObject* parent)
    : QObject(parent)
    , initialStrings_(std::move(strings))
    , theme_(new AppTheme(this)) {
    if (!g_instance) g_instance = this;
    // Not animated, as there is no earlier theme to move from; later settings changes pass true.
    // theme_ must already be set here.
    applyTheme(false);
}

// Defined here because the unique_ptr members need the complete holder types, which the header
// only forward-declares.
OrbanixApp::~OrbanixApp() = default;

OrbanixApp* OrbanixApp::instance() {
    return g_instance;
}

OrbanixApp* OrbanixApp::create(QQmlEngine*, QJSEngine*) {
    OrbanixApp* app = instance();
    // The application owns the root; QML must not delete it with the engine.
    if (app) QQmlEngine::setObjectOwnership(app, QQmlEngine::CppOwnership);
    return app;
}

LocalizationCubit& OrbanixApp::localization() {
    if (!localization_) {
        localization_ = std::make_unique<LocalizationCubit>(initialStrings_);
        // Connected once, together with creation, so repeated calls cannot add duplicate
        // connections.
        connect(localization_.get(), &LocalizationCubit::stateChanged, this, &OrbanixApp::stringsChanged);
    }
    return *localization_;
}

SettingsCubit& OrbanixApp::settings() {
    if (!settings_) {
        settings_ = std::make_unique<SettingsCubit>(locator().get<ConfigRepository>());
        // applyTheme calls settings() again, but by the time this fires the holder exists, so it
        // is returned and not rebuilt.
        connect(settings_.get(), &SettingsCubit::stateChanged, this, [this] { applyTheme(true); });
    }
    return *settings_;
}

PlaylistCubit& OrbanixApp::playlists() {
    if (!playlists_) playlists_ = std::make_unique<PlaylistCubit>(locator().get<ConfigRepository>());
    return *playlists_;
}

CatalogCubit& OrbanixApp::catalog() {
    if (!catalog_)
        catalog_ = std::make_unique<CatalogCubit>(locator().get<CatalogRepository>(),
                                                  locator().get<ConfigRepository>());
    return *catalog_;
}

PinPrompt& OrbanixApp::pinPrompt() {
    if (!pinPrompt_) pinPrompt_ = std::make_unique<PinPrompt>();
    return *pinPrompt_;
}

HiddenCategoriesDialog& OrbanixApp::hiddenCategories() {
    if (!hiddenCategories_) hiddenCategories_ = std::make_unique<HiddenCategoriesDialog>();
    return *hiddenCategories_;
}

QObject* OrbanixApp::pinPromptObject() {
    return &pinPrompt();
}

QObject* OrbanixApp::hiddenCategoriesObject() {
    return &hiddenCategories();
}

RemoteCubit& OrbanixApp::remote() {
    if (!remote_)
        remote_ = std::make_unique<RemoteCubit>(locator().get<RemoteListsRepository>(),
                                                locator().get<ConfigRepository>());
    return *remote_;
}

AdultGateCubit& OrbanixApp::adultGate() {
    if (!adultGate_) adultGate_ = std::make_unique<AdultGateCubit>();
    return *adultGate_;
}

SearchCubit& OrbanixApp::search() {
    if (!search_)
        search_ = std::make_unique<SearchCubit>(locator().get<CatalogRepository>(),
                                                locator().get<ConfigRepository>());
    return *search_;
}

QString OrbanixApp::tr(const QString& key) {
    // Hides QObject::tr: the key is looked up in the localization holder, not in Qt's translation
    // files.
    return localization().t(key);
}

QString OrbanixApp::appVersion() {
    return QString::fromUtf8(build::appVersion);
}

QObject* OrbanixApp::stringsObject() {
    // Reading an object through a property does not pass its ownership to the QML engine, so the
    // unique_ptr stays the sole owner.
    return &localization();
}
QObject* OrbanixApp::settingsObject() {
    return &settings();
}
QObject* OrbanixApp::playlistsObject() {
    return &playlists();
}
QObject* OrbanixApp::catalogObject() {
    return &catalog();
}
QObject* OrbanixApp::remoteObject() {
    return &remote();
}
QObject* OrbanixApp::adultGateObject() {
    return &adultGate();
}
QObject* OrbanixApp::searchObject() {
    return &search();
}

void OrbanixApp::applyTheme(bool animate) {
    const AppSettings& s = settings().state();
    // The seed colour is read as 0xAARRGGBB, alpha included.
    theme_->apply(s.themeChoice, QColor::fromRgba(s.seedColor), animate);
}

} // namespace orbanix::ui
