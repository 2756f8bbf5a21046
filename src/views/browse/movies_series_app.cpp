// The movies and series sections as QML makes them: over the application's own state holders, with their
// messages shown in the window's snack bar. Kept apart so the controllers build without the application.
#include "app/parental_control.h"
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
            .navigator = &app->navigator(),
            // The one PIN dialog; its outcome ("pin_incorrect"...) goes to the window's snack bar.
            .unlockAdult = [] {
                OrbanixApp* a = OrbanixApp::instance();
                const auto report = [](const QString& key) {
                    if (OrbanixApp* now = OrbanixApp::instance()) now->showSnack(now->tr(key));
                };
                return unlockAdultContent(ParentalContext{.prompt = a->pinPrompt(),
                                                          .settings = a->settings(),
                                                          .gate = a->adultGate(),
                                                          .report = report});
            }};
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
