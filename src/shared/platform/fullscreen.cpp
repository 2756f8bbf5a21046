/*
 * Moves a window into and out of full screen. The window itself carries its earlier visibility as
 * a dynamic property, so each window returns to its own state.
 */
#include "shared/platform/fullscreen.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

namespace orbanix {

namespace {
constexpr const char* kRestoreVisibility = "orbanixVisibilityBeforeFullscreen";

QWindow* mainWindow() {
    if (QWindow* w = QGuiApplication::focusWindow()) return w;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible() && !w->transientParent()) return w;
    return nullptr;
}
} // namespace

void setAppFullscreen(bool on, QWindow* window) {
    if (!window) window = mainWindow();
    if (!window) return;
    if (on) {
        // A repeated request stops here; otherwise FullScreen would overwrite the stored state.
        if (window->visibility() == QWindow::FullScreen) return;
        window->setProperty(kRestoreVisibility, int(window->visibility()));
        window->showFullScreen();
        return;
    }
    if (window->visibility() != QWindow::FullScreen) return;
    const QVariant before = window->property(kRestoreVisibility);
    // A missing value, or any stored state but Maximized, leads back to normal size.
    if (before.isValid() && before.toInt() == QWindow::Maximized)
        window->showMaximized();
    else
        window->showNormal();
}

} // namespace orbanix
