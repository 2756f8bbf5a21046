/*
 * Shows the application's QML in a window and steps it through its screens, saving what is drawn
 * as PNG files. load() has to come first, because the lookups for the intro, the gate and the home
 * screen search what it puts into the view. No exec() runs here, so waitFor() and settle() turn
 * the event loop by hand, and the window makes progress only while one of them, or grab(), is
 * running.
 */
#include "screen_driver.h"

#include "intro_controller.h"
#include "root_gate_controller.h"
#include "startup.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QQuickItem>
#include <QThread>

namespace orbanix::screens {

ScreenDriver::ScreenDriver(QString outDir)
    : outDir_(std::move(outDir)) {
    QDir().mkpath(outDir_);
}

bool ScreenDriver::load(AppRoot& root, bool holdGate) {
    ui::prepareWindow(view_);
    view_.show();
    if (!ui::showRoot(view_, root)) {
        QStringList lines;
        for (const QQmlError& e : view_.errors())
            lines << e.toString();
        error_ = lines.join(u'\n');
        return false;
    }
    if (holdGate) {
        // Cuts every connection from the window to the gate, including the one that would start
        // it. This must precede the waitFor() below, which processes events and could deliver the
        // first frame.
        if (ui::RootGateController* g = gate()) QObject::disconnect(&view_, nullptr, g, nullptr);
    }
    if (!waitFor([this] { return view_.isExposed(); }, 10000)) return false;
    // The pointer rests at the top edge, over no control, so no picture shows a hover or a tooltip.
    QCursor::setPos(view_.screen(), view_.mapToGlobal(QPoint(view_.width() / 2, 1)));
    return true;
}

// Searched anew on each call and null once the intro is gone, which is what finishIntro() waits
// for.
ui::IntroController* ScreenDriver::intro() const {
    return view_.rootObject()
               ? view_.rootObject()->findChild<ui::IntroController*>(QStringLiteral("introTimeline"))
               : nullptr;
}

ui::RootGateController* ScreenDriver::gate() const {
    // The gate is a direct child of the view, not of the QML root, hence the different search.
    return view_.findChild<ui::RootGateController*>(QStringLiteral("rootGate"), Qt::FindDirectChildrenOnly);
}

QObject* ScreenDriver::home() const {
    return view_.rootObject() ? view_.rootObject()->findChild<QObject*>(QStringLiteral("homeScreen"))
                              : nullptr;
}

void ScreenDriver::finishIntro() {
    if (ui::IntroController* i = intro()) i->finish();
    // The result is ignored: after 5 seconds the caller goes on even if the intro is still there.
    waitFor([this] { return intro() == nullptr; }, 5000);
}

void ScreenDriver::startGate() {
    if (ui::RootGateController* g = gate()) g->start();
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0.
bool ScreenDriver::waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Items a Loader let go are deleted later; outside exec() that needs asking.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // processEvents() returns at once when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(5);
    }
    return true;
}

void ScreenDriver::settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
}

QString ScreenDriver::pathOf(const QString& name) const {
    return QDir(outDir_).filePath(name + QStringLiteral(".png"));
}

QImage ScreenDriver::grab(const QString& name) {
    // Handles what is already queued, so that recent property changes reach the picture.
    QCoreApplication::processEvents();
    const QImage image = view_.grabWindow();
    if (image.isNull() || !image.save(pathOf(name), "PNG")) return {};
    return image;
}

} // namespace orbanix::screens
