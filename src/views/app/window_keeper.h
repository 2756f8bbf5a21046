#pragma once
// The main window comes back where it was, as large as it was, maximised or full-screen as it was, on the
// screens there are now; every change of that is kept in config.json ("window").
#include "models/window_placement.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <optional>

class QWindow;

namespace orbanix {
class ConfigRepository;
}

namespace orbanix::ui {

// `placement` moved and sized to lie within the screens there are now (`screens`: their available
// areas, the primary first): on the screen it overlaps most, within that screen's area, never smaller
// than `minimum`; centred on the primary screen when it overlaps none.
WindowPlacement fitToScreens(WindowPlacement placement, const QList<QRect>& screens, QSize minimum);

// Shows `window` at `placement` fitted to the current screens, maximised or full-screen as it says; with
// no placement, as it was prepared.
void showPlaced(QWindow& window, const std::optional<WindowPlacement>& placement);

// Follows the window's place, size and state and writes them a moment after they settle.
class WindowKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kSettleMs = 600;

    WindowKeeper(QWindow& window, ConfigRepository& config, QObject* parent = nullptr);

    // The placement as the window has it now (its normal geometry kept while maximised or full-screen).
    WindowPlacement current() const;
    // Writes a change still waiting for the window to settle; completes at once when there is none.
    QCoro::Task<void> saveNow();

signals:
    // A write of the placement ended (for tests): `ok` false when config.json could not be written.
    void saved(bool ok);

private:
    void follow();
    QCoro::Task<void> save();

    QWindow& window_;
    ConfigRepository& config_;
    QRect normal_;
    bool maximized_ = false;
    bool fullScreen_ = false;
    QTimer settle_;
};

} // namespace orbanix::ui
