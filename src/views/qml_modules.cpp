// Registers every feature's QML module. The libraries have no plugins, and a static library's
// registration is dropped by the linker unless something refers to it.
#include "icon_font.h"
#include "startup.h"

void qml_register_types_Orbanix_Components();
void qml_register_types_Orbanix_Shell();
void qml_register_types_Orbanix_Home();
void qml_register_types_Orbanix_Browse();
void qml_register_types_Orbanix_Player();
void qml_register_types_Orbanix_Settings();
void qml_register_types_Orbanix_Search();
void qml_register_types_Orbanix_Playlists();

namespace orbanix::ui {

void registerQmlTypes() {
    // Referring to each module's registration keeps its static registration object in the program.
    volatile auto components = &qml_register_types_Orbanix_Components;
    volatile auto shell = &qml_register_types_Orbanix_Shell;
    volatile auto home = &qml_register_types_Orbanix_Home;
    volatile auto browse = &qml_register_types_Orbanix_Browse;
    volatile auto player = &qml_register_types_Orbanix_Player;
    volatile auto settings = &qml_register_types_Orbanix_Settings;
    volatile auto search = &qml_register_types_Orbanix_Search;
    volatile auto playlists = &qml_register_types_Orbanix_Playlists;
    (void)components;
    (void)shell;
    (void)home;
    (void)browse;
    (void)player;
    (void)settings;
    (void)search;
    (void)playlists;
    loadIconFont();
}

} // namespace orbanix::ui
