#pragma once

// How the navigator shows the two player pages: their QML files and the factories of their controllers.

#include <QString>

#include <functional>

namespace orbanix {

class AppRoot;
class Navigator;
class CatalogCubit;
class SettingsCubit;

// Each player page gets its own engine and controller; a controller asking to close closes its page.
// `translate` gives the texts of the transient messages.
void registerPlayerRoutes(Navigator& navigator, CatalogCubit& catalog, SettingsCubit& settings,
                          std::function<QString(const QString&)> translate);
void registerPlayerRoutes(AppRoot& root);

} // namespace orbanix
