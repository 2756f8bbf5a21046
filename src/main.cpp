// Orbanix Player: start-up only. Everything else lives in the libraries and the QML module.
#include "app/app_root.h"
#include "build_config.h"
#include "desktop/mpris_service.h"
#include "orbanix_app.h"
#include "player/mpv_library.h"
#include "repositories/catalog_read_ahead.h"
#include "repositories/local_store.h"
#include "single_instance.h"
#include "startup.h"
#include "views/player/player_media_session.h"
#include "window_keeper.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <clocale>
#include <exception>
#include <memory>

using namespace orbanix;

namespace {

const QString kCannotStart = QStringLiteral("Orbanix Player could not start");

#ifdef ORBANIX_E2E_PORTAL_URL
// The end-to-end tests' build of the same program: its portal is their local one.
const PortalOptions kPortal{.url = QStringLiteral(ORBANIX_E2E_PORTAL_URL)};
#else
const PortalOptions kPortal{};
#endif
bool g_withoutOpenGl = false;

// The video view draws through OpenGL; without it the player would only ever show black.
void requireOpenGl(QQuickView& view) {
    QObject::connect(
        &view, &QQuickWindow::sceneGraphInitialized, &view,
        [v = QPointer<QQuickView>(&view)] {
            if (!v || ui::rendersWithOpenGl(*v)) return;
            g_withoutOpenGl = true;
            ui::showProblem(
                *v, QStringLiteral("OpenGL is not available"),
                QStringLiteral("Orbanix Player needs OpenGL to show video, and this display does not "
                               "offer it. Install the graphics drivers (Mesa on Linux) or start the "
                               "player on a display with OpenGL."));
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

// Configuration and translations first, then the root; a failing step shows its message in the window.
QCoro::Task<void> startUp(QQuickView& view, ui::Application& application,
                          std::shared_ptr<CatalogReadAhead> readAhead,
                          std::unique_ptr<ui::WindowKeeper>& keeper,
                          std::unique_ptr<desktop::MprisService>& mediaControls) {
    try {
        co_await ui::startApplication(application, kPortal, std::move(readAhead));
        keeper = std::make_unique<ui::WindowKeeper>(view, application.services->config);
        // The desktop's media keys and player controls follow the open player page.
        mediaControls = std::make_unique<desktop::MprisService>(QDBusConnection::sessionBus(),
                                                                [&view] { ui::raiseWindow(view, {}); });
        followPlayerPages(application.root->navigator(), *mediaControls);
        if (g_withoutOpenGl) co_return; // the window already says why nothing else comes
        if (ui::showRoot(view, *application.root)) {
            // The media engine's library loads once the launch's own work is done, on a thread of its own
            // (a playback asked for sooner loads it itself).
            QTimer::singleShot(kMediaEnginePreloadAfter, [] { preloadMediaEngine(); });
        } else {
            QStringList lines;
            for (const QQmlError& e : view.errors())
                lines << e.toString();
            ui::showProblem(view, kCannotStart, lines.join(u'\n'));
        }
    } catch (const std::exception& e) {
        ui::showProblem(view, kCannotStart, QString::fromUtf8(e.what()));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // The media engine renders through OpenGL: choose it before the application object exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Orbanix"));
    QGuiApplication::setApplicationName(QStringLiteral("Orbanix Player"));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(build::appVersion));
    // The desktop entry and AppStream id the installed program goes by.
    QGuiApplication::setDesktopFileName(QStringLiteral("app.orbanix.Player"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/orbanix-icone.png")));

    // One player per data folder: a second start brings the running window forward and ends.
    const QString dataDir = LocalStore::defaultRootPath();
    ui::SingleInstance instance(dataDir);
    if (!instance.isPrimary()) return instance.raiseRunning() ? 0 : 1;

    // libmpv parses numbers with the C library; under a locale with decimal commas mpv_create fails.
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    ui::registerQmlTypes();
    // The active playlist's catalog is read on a worker while the window and its OpenGL are being made.
    std::shared_ptr<CatalogReadAhead> readAhead = CatalogReadAhead::start(dataDir);

    QQuickView view;
    ui::prepareWindow(view);
    requireOpenGl(view);
    // Where the window was last, read ahead of the configuration so it does not move once shown.
    const std::optional<json::Document> config = LocalStore::peekConfig(dataDir);
    ui::showPlaced(view, config ? WindowPlacement::fromJson(config->root()["window"]) : std::nullopt);
    view.requestActivate();
    QObject::connect(&instance, &ui::SingleInstance::raiseRequested, &view,
                     [&view](const QByteArray& token) { ui::raiseWindow(view, token); });

    ui::Application application;
    std::unique_ptr<ui::WindowKeeper> keeper;
    std::unique_ptr<desktop::MprisService> mediaControls;
    QCoro::Task<void> starting = startUp(view, application, std::move(readAhead), keeper, mediaControls);
    const int code = app.exec();
    mediaControls.reset();
    // A move or resize just before the window closed is still kept.
    if (keeper) QCoro::waitFor(keeper->saveNow());
    keeper.reset();
    // The QML root goes before the state holders it shows.
    view.setSource(QUrl());
    return code;
}
