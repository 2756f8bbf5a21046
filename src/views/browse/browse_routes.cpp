#include "browse_routes.h"

#include "app/app_root.h"
#include "build_config.h"
#include "catchup_controller.h"
#include "movies_detail_controller.h"
#include "orbanix_app.h"
#include "series_detail_controller.h"

#include <QDesktopServices>
#include <QUrl>

namespace orbanix::ui {

void registerBrowseRoutes(AppRoot& root) {
    root.navigator().setRoute(
        PageKind::catchup,
        PageRoute{QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Browse/CatchupScreen.qml")),
                  [&root](const PageRequest& request) -> QObject* {
                      auto* controller = new CatchupController(
                          {.catalog = root.catalog(), .settings = root.settings(), .screen = root.screen()},
                          std::get<CatchupPage>(request).channel);
                      return controller;
                  }});
    root.navigator().setRoute(
        PageKind::movieDetail,
        PageRoute{QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Browse/MovieDetailScreen.qml")),
                  [&root](const PageRequest& request) -> QObject* {
                      auto* controller = new MovieDetailController(
                          {.catalog = root.catalog(),
                           .screen = root.screen(),
                           .openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); },
                           .videoSite = QString::fromUtf8(build::videoSiteUrl)},
                          std::get<MovieDetailPage>(request).movie);
                      return controller;
                  }});
    root.navigator().setRoute(
        PageKind::seriesDetail,
        PageRoute{QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Browse/SeriesDetailScreen.qml")),
                  [&root](const PageRequest& request) -> QObject* {
                      auto* controller =
                          new SeriesDetailController({.catalog = root.catalog(), .screen = root.screen()},
                                                     std::get<SeriesDetailPage>(request).series);
                      return controller;
                  }});
}

} // namespace orbanix::ui
