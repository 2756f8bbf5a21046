/*
 * Runs the adult unlock as a coroutine for a QML view: it gathers the application's PIN prompt,
 * settings and gate, awaits the outcome and emits the granted category if the object still exists.
 */
#include "adult_unlock.h"

#include "app/parental_control.h"
#include "orbanix_app.h"

#include <QPointer>

namespace orbanix::ui {

AdultUnlock::AdultUnlock(QObject* parent)
    : QObject(parent) {}

// The id is taken by value, since the coroutine can outlive the caller's string.
QCoro::Task<void> AdultUnlock::_request(QString categoryId) {
    QPointer<AdultUnlock> self(this);
    OrbanixApp* app = OrbanixApp::instance();
    if (!app) co_return;
    // The message belongs to the view that asked: none once it is gone.
    const auto report = [self](const QString& key) {
        if (self && OrbanixApp::instance())
            OrbanixApp::instance()->showSnack(OrbanixApp::instance()->tr(key));
    };
    const ParentalContext context{
        .prompt = app->pinPrompt(), .settings = app->settings(), .gate = app->adultGate(), .report = report};
    const bool allowed = co_await unlockAdultContent(context);
    if (allowed && self) emit granted(categoryId);
}

} // namespace orbanix::ui
