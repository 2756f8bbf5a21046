import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Home
// The main window once a playlist is active: the rail, the top bar and the body (loading, failure with
// retry, or the six sections, which stay alive while the catalog stays ready). Pages opened from here
// (player, details, playlists) go on top and return here when closed.
Item {
    id: root
    objectName: "homeScreen"
    // The section shown (0 overview .. 5 settings); the screenshot tool switches it from outside.
    property alias selectedSection: controller.section

    HomeController {
        id: controller
        objectName: "homeController"
    }

    FocusScope {
        anchors.fill: parent
        focus: true
        Rectangle {
            anchors.fill: parent
            color: Theme.colors.pageBackground
            RowLayout {
                anchors.fill: parent
                spacing: 0
                HomeRail {
                    Layout.fillHeight: true
                    Layout.preferredWidth: 96
                    selectedIndex: controller.section
                    onSectionSelected: index => controller.section = index
                    onMigrateRequested: controller.openPlaylists()
                }
                AppDivider {
                    vertical: true
                    Layout.fillHeight: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0
                    TopBar {
                        Layout.fillWidth: true
                        home: controller
                        onNavigate: section => controller.section = section
                    }
                    AppDivider { Layout.fillWidth: true }
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // Also while the sections are still being made: they are made a slice per frame,
                        // so a large catalog turning ready never holds up the window.
                        LoadingView {
                            anchors.fill: parent
                            visible: controller.body === HomeController.Loading
                                     || (controller.body === HomeController.Ready
                                         && sectionsLoader.status !== Loader.Ready)
                            message: OrbanixApp.strings.t("loading")
                        }
                        ErrorView {
                            anchors.fill: parent
                            visible: controller.body === HomeController.Failure
                            error: controller.errorText
                            onRetry: controller.retry()
                        }
                        Loader {
                            id: sectionsLoader
                            objectName: "homeSections"
                            anchors.fill: parent
                            active: controller.body === HomeController.Ready
                            asynchronous: true
                            sourceComponent: sections
                        }
                    }
                }
            }
        }
    }

    Component {
        id: sections
        StackLayout {
            currentIndex: controller.section
            // Ctrl+F or "/" reaches the search field from any section (not while a page lies on top).
            Shortcut {
                sequences: ["Ctrl+F", "/"]
                enabled: OrbanixApp.navigator.depth === 0
                onActivated: {
                    controller.section = HomeController.Search
                    if (searchSection.item)
                        searchSection.item.focusQuery()
                }
            }
            OverviewView {
                home: controller
                onNavigate: section => controller.section = section
            }
            // Every section but the overview is made the first time it is shown, a slice per frame, then
            // kept with its filters while the home lives: a large catalog shows its home rows sooner.
            // By address, so this module does not import the browsing one.
            Loader {
                readonly property bool wanted: controller.section === HomeController.Live
                active: false
                asynchronous: true
                source: "qrc:/qt/qml/Orbanix/Browse/ChannelsView.qml"
                focus: true
                onWantedChanged: if (wanted) active = true
                Component.onCompleted: if (wanted) active = true
            }
            Loader {
                readonly property bool wanted: controller.section === HomeController.Movies
                active: false
                asynchronous: true
                source: "qrc:/qt/qml/Orbanix/Browse/MoviesView.qml"
                focus: true
                onWantedChanged: if (wanted) active = true
                Component.onCompleted: if (wanted) active = true
            }
            Loader {
                readonly property bool wanted: controller.section === HomeController.Series
                active: false
                asynchronous: true
                source: "qrc:/qt/qml/Orbanix/Browse/SeriesView.qml"
                focus: true
                onWantedChanged: if (wanted) active = true
                Component.onCompleted: if (wanted) active = true
            }
            Loader {
                id: searchSection
                readonly property bool wanted: controller.section === HomeController.Search
                active: false
                asynchronous: true
                source: "qrc:/qt/qml/Orbanix/Search/SearchView.qml"
                onWantedChanged: if (wanted) active = true
                Component.onCompleted: if (wanted) active = true
            }
            // Made when the section is shown, so it measures the disk use then.
            Loader {
                active: controller.section === HomeController.Settings
                asynchronous: true
                source: "qrc:/qt/qml/Orbanix/Settings/SettingsView.qml"
            }
        }
    }
}
