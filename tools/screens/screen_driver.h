#pragma once
// Renders the application's QML root in-process and saves what the window shows at chosen moments, moving
// between screens through the controllers (the intro's timeline, the root gate, the home screen's section).
// Used by orbanix-screens (the demo's screenshots) and by the screens test.
#include <QImage>
#include <QPointer>
#include <QQuickView>
#include <QString>
#include <functional>

namespace orbanix {
class AppRoot;
}

namespace orbanix::ui {
class IntroController;
class RootGateController;
} // namespace orbanix::ui

namespace orbanix::screens {

class ScreenDriver {
public:
    // PNGs go to `outDir` (created when missing).
    explicit ScreenDriver(QString outDir);

    // Loads qrc:/qt/qml/Orbanix/Shell/Main.qml over `root` into a 1360 × 840 window and shows it, as the
    // program does. With `holdGate` the root gate waits for startGate() instead of starting with the first
    // frame, so the screens before the first sync can be captured. Needs an OrbanixApp. False (with
    // `error()`) when the QML failed.
    bool load(AppRoot& root, bool holdGate);
    QString error() const { return error_; }

    QQuickView& view() { return view_; }
    ui::IntroController* intro() const;
    ui::RootGateController* gate() const;
    // The home screen's root once it is shown (objectName "homeScreen").
    QObject* home() const;

    // Ends the intro and lets its removal reach the screen.
    void finishIntro();
    void startGate();
    // Runs the event loop until `done` holds or `timeoutMs` passes; whether it held.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs);
    // Lets pending events, bindings and animations settle for `ms`.
    static void settle(int ms);

    // Renders the window now and saves "<outDir>/<name>.png"; the image, null when saving failed.
    QImage grab(const QString& name);
    QString pathOf(const QString& name) const;

private:
    QString outDir_;
    QQuickView view_;
    QString error_;
};

} // namespace orbanix::screens
