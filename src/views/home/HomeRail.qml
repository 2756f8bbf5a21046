pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Home
// The navigation rail: the badge, the home controller's sections (label always shown, the selected one on
// a tinted indicator) and, at the bottom, the button that opens the playlists screen. Scrolls when the
// window is short.
Rectangle {
    id: root
    // The home controller's rail entries, in their order.
    required property var entries
    property int selectedSection: 0
    signal sectionSelected(int section)
    signal migrateRequested()

    implicitWidth: 96
    color: Theme.colors.pageBackground

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { width: 4 }

        ColumnLayout {
            id: column
            width: parent.width
            height: Math.max(implicitHeight, parent.height)
            spacing: 4

            OrbanixMark {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 18
                Layout.bottomMargin: 18
                size: 34
            }
            Repeater {
                model: root.entries
                delegate: AbstractButton {
                    id: destination
                    required property var modelData
                    readonly property bool selected: destination.modelData.section === root.selectedSection
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 80
                    Layout.preferredHeight: 62
                    hoverEnabled: true
                    text: OrbanixApp.strings.t(destination.modelData.labelKey)
                    Accessible.name: destination.text
                    // Read out as "checked" for the section on screen.
                    Accessible.checkable: true
                    Accessible.checked: destination.selected
                    onClicked: root.sectionSelected(destination.modelData.section)
                    Keys.onReturnPressed: destination.clicked()
                    Keys.onEnterPressed: destination.clicked()
                    FocusRing {
                        target: destination
                        visible: destination.visualFocus
                        cornerRadius: 14
                    }
                    contentItem: ColumnLayout {
                        spacing: 4
                        Rectangle {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 56
                            Layout.preferredHeight: 32
                            radius: 16
                            color: destination.selected ? Theme.colors.secondaryContainer
                                 : destination.hovered ? Qt.alpha(Theme.colors.onSurface, 0.08) : "transparent"
                            Behavior on color { ColorAnimation { duration: 150 } }
                            Icon {
                                anchors.centerIn: parent
                                name: destination.modelData.icon
                                size: 22
                                color: destination.selected ? Theme.colors.onSecondaryContainer : Theme.colors.muted
                            }
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: 88
                            text: destination.text
                            color: destination.selected ? Theme.colors.onSurface : Theme.colors.muted
                            font.pixelSize: 12
                            font.weight: destination.selected ? Font.DemiBold : Font.Medium
                            elide: Text.ElideRight
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true; Layout.minimumHeight: 16 }
            MigrateServerButton {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 14
                onClicked: root.migrateRequested()
            }
        }
    }
}
