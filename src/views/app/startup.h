#pragma once
// The start-up steps shared by the player and the screenshot tool: the window, the repositories and
// configuration, the translations, the root with every feature's screens, sections and pages, and the QML
// root.
#include "app/portal_options.h"
#include "shared/i18n/app_strings.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class QQuickView;
class QQuickWindow;

namespace orbanix {
class AppServices;
class AppRoot;
class CatalogReadAhead;
} // namespace orbanix

namespace orbanix::ui {

class OrbanixApp;

// Registers the QML modules of every feature (the libraries have no plugins) and loads the icon font
// they draw with; needs the application object.
void registerQmlTypes();

// What the window stands on, made in start-up order and destroyed in reverse: repositories and the
// configuration, the state holders, the facade QML sees.
struct Application {
    std::unique_ptr<AppServices> services;
    std::unique_ptr<AppRoot> root;
    std::unique_ptr<OrbanixApp> facade;

    Application();
    ~Application();
};

// Every feature's screens and sections, told to the root's section registry, and its pages, told to the
// root's navigator.
void registerRoutes(AppRoot& root);

// Window options before anything is loaded: 1360 × 840 centred, at least 940 × 620, the dark surface as
// background, the title.
void prepareWindow(QQuickView& view);

// Initialises the local store, makes the repositories, loads the configuration and the translations of
// the configured language, then the root with every feature's screens, sections and pages, and the
// facade. The active playlist opens once the window has shown its first frame (the root gate starts it).
// Throws what those steps throw (an unwritable data folder, a config.json that cannot be written). A catalog
// read ahead of all this goes to the catalog repository, for the first open to take.
QCoro::Task<void> startApplication(Application& app, PortalOptions portal = {},
                                   std::shared_ptr<CatalogReadAhead> readAhead = {});

// Loads the application root (qrc:/qt/qml/Orbanix/Shell/Main.qml) into the view, over `root`: the view's
// engine gets the image cache (the root's network manager, "<data folder>/imagens"), and the QML root its
// root gate (started by the view's first frame) and the root's section registry. False when QML failed.
bool showRoot(QQuickView& view, AppRoot& root);

// Replaces the view's content by a plain message (start-up failed or no OpenGL).
void showProblem(QQuickView& view, const QString& heading, const QString& message);

// Whether the window renders with OpenGL (the video view needs it).
bool rendersWithOpenGl(const QQuickWindow& window);

} // namespace orbanix::ui
