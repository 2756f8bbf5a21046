import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Home
// The main window once a playlist is active: the rail, the top bar and the body (loading, failure with
// retry, or the seven sections, which stay alive while the catalog stays ready). Pages opened from here
// (player, details, playlists) go on top and return here when closed.
Item {
    id: root
    objectName: "homeScreen"
    required property HomeController controller
    // How the sections are made (their QML files and controllers).
    required property Sections sections
    // The section shown (0 overview .. 5 settings, 6 the guide); the screenshot tool switches it from
    // outside.
    property int selectedSection: controller.section
    onSelectedSectionChanged: controller.section = selectedSection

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
                    entries: root.controller.railEntries
                    selectedSection: root.controller.section
                    onSectionSelected: section => root.controller.section = section
                    onMigrateRequested: root.controller.openPlaylists()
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
                        home: root.controller
                        onNavigate: section => root.controller.section = section
                    }
                    AppDivider { Layout.fillWidth: true }
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // Also while the sections are still being made: they are made a slice per frame,
                        // so a large catalog turning ready never holds up the window.
                        LoadingView {
                            anchors.fill: parent
                            visible: root.controller.body === HomeController.Loading
                                     || (root.controller.body === HomeController.Ready
                                         && sectionsLoader.status !== Loader.Ready)
                            message: OrbanixApp.strings.t("loading")
                        }
                        ErrorView {
                            anchors.fill: parent
                            visible: root.controller.body === HomeController.Failure
                            error: root.controller.errorText
                            onRetry: root.controller.retry()
                        }
                        Loader {
                            id: sectionsLoader
                            objectName: "homeSections"
                            anchors.fill: parent
                            active: root.controller.body === HomeController.Ready
                            asynchronous: true
                            sourceComponent: sectionsBody
                        }
                    }
                }
            }
        }
    }

    Component {
        id: sectionsBody
        // One child per section, at the place of its HomeController.Section value.
        StackLayout {
            currentIndex: root.controller.section
            // Ctrl+F or "/" reaches the search field from any section (not while a page lies on top).
            Shortcut {
                sequences: ["Ctrl+F", "/"]
                enabled: OrbanixApp.navigator.depth === 0
                onActivated: {
                    root.controller.section = HomeController.Search
                    if (searchSection.item)
                        searchSection.item.focusQuery()
                }
            }
            OverviewView {
                home: root.controller
                onNavigate: section => root.controller.section = section
            }
            // Every section but the overview is made the first time it is shown, a slice per frame, then
            // kept with its filters while the home lives: a large catalog shows its home rows sooner.
            // As the application registered them, so this module does not import the browsing one.
            SectionLoader {
                sections: root.sections
                kind: Sections.Live
                asynchronous: true
                focus: true
                readonly property bool wanted: root.controller.section === HomeController.Live
                onWantedChanged: if (wanted) shown = true
                Component.onCompleted: if (wanted) shown = true
            }
            SectionLoader {
                sections: root.sections
                kind: Sections.Movies
                asynchronous: true
                focus: true
                readonly property bool wanted: root.controller.section === HomeController.Movies
                onWantedChanged: if (wanted) shown = true
                Component.onCompleted: if (wanted) shown = true
            }
            SectionLoader {
                sections: root.sections
                kind: Sections.Series
                asynchronous: true
                focus: true
                readonly property bool wanted: root.controller.section === HomeController.Series
                onWantedChanged: if (wanted) shown = true
                Component.onCompleted: if (wanted) shown = true
            }
            SectionLoader {
                id: searchSection
                sections: root.sections
                kind: Sections.Search
                asynchronous: true
                readonly property bool wanted: root.controller.section === HomeController.Search
                onWantedChanged: if (wanted) shown = true
                Component.onCompleted: if (wanted) shown = true
            }
            // Made when the section is shown, so it measures the disk use then.
            SectionLoader {
                sections: root.sections
                kind: Sections.Settings
                shown: root.controller.section === HomeController.Settings
                asynchronous: true
            }
            SectionLoader {
                sections: root.sections
                kind: Sections.Guide
                asynchronous: true
                focus: true
                readonly property bool wanted: root.controller.section === HomeController.Guide
                onWantedChanged: if (wanted) shown = true
                Component.onCompleted: if (wanted) shown = true
            }
        }
    }
}
