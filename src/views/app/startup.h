#pragma once
// The start-up steps shared by the player and the screenshot tool: the window, the registry and
// configuration, the translations, and the QML root.
#include "shared/i18n/app_strings.h"

#include <QCoro/QCoroTask>
#include <QString>

class QQuickView;
class QQuickWindow;

namespace orbanix::ui {

class OrbanixApp;

// Registers the QML module "Orbanix" (the library has no plugin).
void registerQmlTypes();

// Window options before anything is loaded: 1360 × 840 centred, at least 940 × 620, the dark surface as
// background, the title.
void prepareWindow(QQuickView& view);

// Fills the registry, loads the configuration and the translations of the configured language. Throws
// what those steps throw (an unwritable data folder, a config.json that cannot be written).
QCoro::Task<AppStrings> loadConfiguration();

// Loads the application root (qrc:/qt/qml/Orbanix/Main.qml) into the view; false when QML failed.
bool showRoot(QQuickView& view);

// Replaces the view's content by a plain message (start-up failed or no OpenGL).
void showProblem(QQuickView& view, const QString& heading, const QString& message);

// Whether the window renders with OpenGL (the video view needs it).
bool rendersWithOpenGl(const QQuickWindow& window);

} // namespace orbanix::ui
