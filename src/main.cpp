// Orbanix Player: start-up only. Everything else lives in the libraries and the QML module.
#include "build_config.h"
#include "orbanix_app.h"
#include "repositories/catalog_read_ahead.h"
#include "repositories/local_store.h"
#include "repositories/player/mpv_library.h"
#include "startup.h"

#include <QGuiApplication>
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
                          std::shared_ptr<CatalogReadAhead> readAhead) {
    try {
        co_await ui::startApplication(application, kPortal, std::move(readAhead));
        if (g_withoutOpenGl) co_return; // the window already says why nothing else comes
        if (ui::showRoot(view)) {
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
    // libmpv parses numbers with the C library; under a locale with decimal commas mpv_create fails.
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    ui::registerQmlTypes();
    // The active playlist's catalog is read on a worker while the window and its OpenGL are being made.
    std::shared_ptr<CatalogReadAhead> readAhead = CatalogReadAhead::start(LocalStore::defaultRootPath());

    QQuickView view;
    ui::prepareWindow(view);
    requireOpenGl(view);
    view.show();
    view.requestActivate();

    ui::Application application;
    QCoro::Task<void> starting = startUp(view, application, std::move(readAhead));
    const int code = app.exec();
    // The QML root goes before the state holders it shows.
    view.setSource(QUrl());
    return code;
}
