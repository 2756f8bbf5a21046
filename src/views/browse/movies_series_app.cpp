// The movies and series sections as QML makes them: over the application's own state holders, with their
// messages shown in the window's message line. Kept apart so the controllers build without the application.
#include "app/app_root.h"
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
            .screen = app->root().screen(),
            // The one PIN dialog; its outcome ("pin_incorrect"...) goes to the window's message line.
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
    : MoviesController(appDependencies(), parent) {}

SeriesController::SeriesController(QObject* parent)
    : SeriesController(appDependencies(), parent) {}

} // namespace orbanix::ui
