#include "startup.h"

#include "app/app_root.h"
#include "browse_routes.h"
#include "device_link_controller.h"
#include "home_routes.h"
#include "orbanix_app.h"
#include "playlists_routes.h"
#include "remote_image.h"
#include "repositories/local_store.h"
#include "root_gate_controller.h"
#include "search_routes.h"
#include "settings_routes.h"
#include "shared/theme/color_scheme.h"
#include "views/player/player_routes.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QScreen>
#include <QUrl>
#include <QVariantMap>

namespace orbanix::ui {

void prepareWindow(QQuickView& view) {
    view.setTitle(QStringLiteral("Orbanix Player"));
    view.setColor(QColor::fromRgba(theme::kDarkSurface));
    view.setMinimumSize(QSize(940, 620));
    const QSize size(1360, 840);
    view.resize(size);
    if (const QScreen* screen = view.screen()) {
        const QRect area = screen->availableGeometry();
        view.setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

Application::Application() = default;
Application::~Application() {
    // The facade goes before the holders it shows, the holders before the repositories they use.
    facade.reset();
    root.reset();
    services.reset();
}

void registerRoutes(AppRoot& root) {
    root.sections().setRoute(
        Sections::Kind::DeviceLink,
        {QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Shell/device_link/DeviceLinkScreen.qml")),
         [&root]() -> QObject* {
             auto* controller = new DeviceLinkController(root.remote());
             controller->setObjectName(QStringLiteral("deviceLink"));
             return controller;
         }});
    registerHomeRoutes(root);
    registerSearchRoutes(root);
    registerSettingsRoutes(root);
    registerPlayerRoutes(root);
    registerBrowseRoutes(root);
    registerPlaylistsRoutes(root);
}

QCoro::Task<void> startApplication(Application& app, PortalOptions portal,
                                   std::shared_ptr<CatalogReadAhead> readAhead) {
    LocalStore& store = LocalStore::init();
    app.services = std::make_unique<AppServices>(store, portal);
    app.services->catalog.cache().useReadAhead(std::move(readAhead));
    co_await app.services->load();
    AppStrings strings = co_await AppStrings::load(app.services->config.settings().languageCode);
    app.root = std::make_unique<AppRoot>(*app.services, std::move(strings));
    registerRoutes(*app.root);
    app.facade = std::make_unique<OrbanixApp>(*app.root);
}

bool showRoot(QQuickView& view, AppRoot& root) {
    installRemoteImages(*view.engine(), root.services().network,
                        root.services().store.rootPath() + QStringLiteral("/imagens"));
    // The window's own: it starts the root with the window's first frame.
    auto* gate = new RootGateController(root, &view);
    gate->setObjectName(QStringLiteral("rootGate"));
    gate->setWindow(&view);
    view.setInitialProperties(
        {{QStringLiteral("gate"), QVariant::fromValue<QObject*>(gate)},
         {QStringLiteral("sections"), QVariant::fromValue<QObject*>(&root.sections())}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Shell/Main.qml")));
    return view.status() == QQuickView::Ready;
}

void showProblem(QQuickView& view, const QString& heading, const QString& message) {
    view.setInitialProperties({{QStringLiteral("heading"), heading}, {QStringLiteral("message"), message}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Shell/StartupProblem.qml")));
}

bool rendersWithOpenGl(const QQuickWindow& window) {
    const QSGRendererInterface* ri = window.rendererInterface();
    return ri && ri->graphicsApi() == QSGRendererInterface::OpenGL;
}

} // namespace orbanix::ui
