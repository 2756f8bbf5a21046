#include "window_keeper.h"

#include "repositories/config_repository.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace orbanix::ui {

WindowPlacement fitToScreens(WindowPlacement placement, const QList<QRect>& screens, QSize minimum) {
    if (screens.isEmpty()) return placement;
    const QRect wanted(placement.x, placement.y, placement.width, placement.height);
    QRect area = screens.first();
    qint64 best = 0;
    for (const QRect& screen : screens) {
        const QRect overlap = screen.intersected(wanted);
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (size > best) {
            best = size;
            area = screen;
        }
    }
    const int width = std::min(std::max(placement.width, minimum.width()), area.width());
    const int height = std::min(std::max(placement.height, minimum.height()), area.height());
    int x = placement.x;
    int y = placement.y;
    if (best == 0) {
        x = area.x() + (area.width() - width) / 2;
        y = area.y() + (area.height() - height) / 2;
    } else {
        x = std::clamp(x, area.left(), area.x() + area.width() - width);
        y = std::clamp(y, area.top(), area.y() + area.height() - height);
    }
    placement.x = x;
    placement.y = y;
    placement.width = width;
    placement.height = height;
    return placement;
}

namespace {

QList<QRect> screenAreas() {
    QList<QRect> areas;
    if (const QScreen* primary = QGuiApplication::primaryScreen()) areas << primary->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) areas << screen->availableGeometry();
    return areas;
}

} // namespace

void showPlaced(QWindow& window, const std::optional<WindowPlacement>& placement) {
    if (!placement) {
        window.show();
        return;
    }
    const WindowPlacement fitted = fitToScreens(*placement, screenAreas(), window.minimumSize());
    window.setGeometry(QRect(fitted.x, fitted.y, fitted.width, fitted.height));
    if (fitted.fullScreen)
        window.showFullScreen();
    else if (fitted.maximized)
        window.showMaximized();
    else
        window.show();
}

WindowKeeper::WindowKeeper(QWindow& window, ConfigRepository& config, QObject* parent)
    : QObject(parent)
    , window_(window)
    , config_(config) {
    const Qt::WindowStates states = window.windowStates();
    maximized_ = states.testFlag(Qt::WindowMaximized);
    fullScreen_ = states.testFlag(Qt::WindowFullScreen);
    // Shown maximised or full-screen, the window's own geometry is not the one to come back to.
    normal_ = window.geometry();
    if (const std::optional<WindowPlacement>& stored = config.window();
        stored && (maximized_ || fullScreen_)) {
        const WindowPlacement fitted = fitToScreens(*stored, screenAreas(), window.minimumSize());
        normal_ = QRect(fitted.x, fitted.y, fitted.width, fitted.height);
    }
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { save(); });
    connect(&window, &QWindow::xChanged, this, &WindowKeeper::follow);
    connect(&window, &QWindow::yChanged, this, &WindowKeeper::follow);
    connect(&window, &QWindow::widthChanged, this, &WindowKeeper::follow);
    connect(&window, &QWindow::heightChanged, this, &WindowKeeper::follow);
    connect(&window, &QWindow::windowStateChanged, this, &WindowKeeper::follow);
}

WindowPlacement WindowKeeper::current() const {
    return WindowPlacement{
        .x = normal_.x(),
        .y = normal_.y(),
        .width = normal_.width(),
        .height = normal_.height(),
        .maximized = maximized_,
        .fullScreen = fullScreen_,
    };
}

void WindowKeeper::follow() {
    const Qt::WindowStates states = window_.windowStates();
    // Minimising is not a placement to come back to: the state before it is kept.
    if (states.testFlag(Qt::WindowMinimized)) return;
    maximized_ = states.testFlag(Qt::WindowMaximized);
    fullScreen_ = states.testFlag(Qt::WindowFullScreen);
    if (!maximized_ && !fullScreen_) normal_ = window_.geometry();
    settle_.start();
}

QCoro::Task<void> WindowKeeper::saveNow() {
    if (!settle_.isActive()) co_return;
    settle_.stop();
    co_await save();
}

QCoro::Task<void> WindowKeeper::save() {
    const WindowPlacement now = current();
    if (config_.window() == now) co_return;
    QPointer<WindowKeeper> self(this);
    bool ok = true;
    try {
        co_await config_.saveWindow(now);
    } catch (...) {
        // Kept in memory as it was; the next change of the window tries again.
        ok = false;
    }
    if (self) emit saved(ok);
}

} // namespace orbanix::ui
