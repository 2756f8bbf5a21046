/*
 * Gives QML one object that stands for the running application: it forwards to the state holders
 * of the root, passes on their string and message signals and keeps the theme in step with the
 * settings. It has to be constructed before QML asks for it, since create() only hands out the
 * existing object. The root is held by reference and must outlive it.
 */
#include "orbanix_app.h"

#include "app/app_root.h"
#include "app_theme.h"
#include "build_config.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace orbanix::ui {

namespace {
// Turns null by itself when the object is destroyed, so create() then returns null.
QPointer<OrbanixApp> g_instance;
}

OrbanixApp::OrbanixApp(AppRoot& root, QObject* parent)
    : QObject(parent)
    , root_(root)
    , theme_(new AppTheme(this)) {
    // The first object made stays the instance for as long as it exists; a later one does not
    // replace it.
    if (!g_instance) g_instance = this;
    connect(&root_.localization(), &LocalizationCubit::stateChanged, this, &OrbanixApp::stringsChanged);
    // Runs on each settings change, whether or not it concerns the theme, and asks for animation;
    // the first theme below is applied without.
    connect(&root_.settings(), &SettingsCubit::stateChanged, this, [this] { applyTheme(true); });
    // Every message for the window comes through the screens' one message line.
    connect(&root_.screen(), &ScreenContext::message, this, &OrbanixApp::snackRequested);
    applyTheme(false);
}

OrbanixApp::~OrbanixApp() = default;

void OrbanixApp::showSnack(const QString& text) {
    root_.screen().say(text);
}

OrbanixApp* OrbanixApp::create(QQmlEngine*, QJSEngine*) {
    OrbanixApp* app = g_instance;
    // The application owns the root; QML must not delete it with the engine.
    if (app) QQmlEngine::setObjectOwnership(app, QQmlEngine::CppOwnership);
    return app;
}

Navigator& OrbanixApp::navigator() {
    return root_.navigator();
}
PinPrompt& OrbanixApp::pinPrompt() {
    return root_.pinPrompt();
}
LocalizationCubit& OrbanixApp::localization() {
    return root_.localization();
}
SettingsCubit& OrbanixApp::settings() {
    return root_.settings();
}
PlaylistCubit& OrbanixApp::playlists() {
    return root_.playlists();
}
CatalogCubit& OrbanixApp::catalog() {
    return root_.catalog();
}
RemoteCubit& OrbanixApp::remote() {
    return root_.remote();
}
AdultGateCubit& OrbanixApp::adultGate() {
    return root_.adultGate();
}
SearchCubit& OrbanixApp::search() {
    return root_.search();
}

bool OrbanixApp::secretsUnavailable() const {
    return root_.config().secretsUnavailable();
}

QString OrbanixApp::appVersion() {
    return QString::fromUtf8(build::appVersion);
}

QObject* OrbanixApp::stringsObject() {
    return &localization();
}
QObject* OrbanixApp::navigatorObject() {
    return &navigator();
}
QObject* OrbanixApp::pinPromptObject() {
    return &pinPrompt();
}

void OrbanixApp::applyTheme(bool animate) {
    const AppSettings& s = settings().state();
    // fromRgba keeps the alpha of the stored number, which the plain QColor constructor would
    // ignore.
    theme_->apply(s.themeChoice, QColor::fromRgba(s.seedColor), animate);
}

} // namespace orbanix::ui
