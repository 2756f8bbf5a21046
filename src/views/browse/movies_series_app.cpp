// The movies and series sections as QML makes them: over the application's own state holders, with their
// messages shown in the window's snack bar. Kept apart so the controllers build without the application.
#include "movies_controller.h"
#include "orbanix_app.h"
#include "series_controller.h"

namespace orbanix::ui {

namespace {

PosterSectionController::Dependencies appDependencies() {
    OrbanixApp* app = OrbanixApp::instance();
    return {.catalog = app->catalog(),
            .settings = app->settings(),
            .adultGate = app->adultGate(),
            .strings = app->localization(),
            .navigator = &app->navigator()};
}

} // namespace

MoviesController::MoviesController(QObject* parent)
    : MoviesController(appDependencies(), parent) {
    connect(this, &MoviesController::snack, OrbanixApp::instance(), &OrbanixApp::showSnack);
}

SeriesController::SeriesController(QObject* parent)
    : SeriesController(appDependencies(), parent) {
    connect(this, &SeriesController::snack, OrbanixApp::instance(), &OrbanixApp::showSnack);
}

} // namespace orbanix::ui
