#include "browse_routes.h"

#include "app/app_root.h"
#include "app/parental_control.h"
#include "build_config.h"
#include "catchup_controller.h"
#include "channels_controller.h"
#include "guide_grid_controller.h"
#include "movies_controller.h"
#include "movies_detail_controller.h"
#include "series_controller.h"
#include "series_detail_controller.h"

#include <QDesktopServices>
#include <QUrl>

namespace orbanix::ui {

namespace {

// The one PIN dialog; its outcome ("pin_incorrect"...) goes to the window's message line.
std::function<QCoro::Task<bool>()> adultUnlock(AppRoot& root) {
    return [&root] {
        ScreenContext& screen = root.screen();
        return unlockAdultContent(
            ParentalContext{.prompt = root.pinPrompt(),
                            .settings = root.settings(),
                            .gate = root.adultGate(),
                            .report = [&screen](const QString& key) { screen.say(screen.t(key)); }});
    };
}

PosterSectionController::Dependencies posterDependencies(AppRoot& root) {
    return {.catalog = root.catalog(),
            .settings = root.settings(),
            .adultGate = root.adultGate(),
            .screen = root.screen(),
            .unlockAdult = adultUnlock(root)};
}

} // namespace

void registerBrowseRoutes(AppRoot& root) {
    Sections& sections = root.sections();
    sections.setRoute(
        Sections::Kind::Live,
        {QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Browse/ChannelsView.qml")), [&root]() -> QObject* {
             auto* controller = new ChannelsController({.catalog = root.catalog(),
                                                        .settings = root.settings(),
                                                        .adultGate = root.adultGate(),
                                                        .screen = root.screen(),
                                                        .unlockAdult = adultUnlock(root)});
             controller->setObjectName(QStringLiteral("channelsController"));
             return controller;
         }});
    sections.setRoute(
        Sections::Kind::Guide,
        {QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Browse/GuideGridView.qml")), [&root]() -> QObject* {
             auto* controller = new GuideGridController({.catalog = root.catalog(),
                                                         .settings = root.settings(),
                                                         .adultGate = root.adultGate(),
                                                         .screen = root.screen(),
                                                         .unlockAdult = adultUnlock(root)});
             controller->setObjectName(QStringLiteral("guideGridController"));
             return controller;
         }});
    sections.setRoute(
        Sections::Kind::Movies,
        {QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Browse/MoviesView.qml")), [&root]() -> QObject* {
             auto* controller = new MoviesController(posterDependencies(root));
             controller->setObjectName(QStringLiteral("moviesController"));
             return controller;
         }});
    sections.setRoute(
        Sections::Kind::Series,
        {QUrl(QStringLiteral("qrc:/qt/qml/Orbanix/Browse/SeriesView.qml")), [&root]() -> QObject* {
             auto* controller = new SeriesController(posterDependencies(root));
             controller->setObjectName(QStringLiteral("seriesController"));
             return controller;
         }});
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
