pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components

// The channels of the zapping list beside the video; opens scrolled to the current one. Only the visible
// rows exist, so lists of tens of thousands of channels open at once.
Rectangle {
    id: root
    required property var model
    required property int currentIndex
    signal selected(int index)
    signal closed()

    color: Qt.alpha("black", 0.88)
    MouseArea { anchors.fill: parent; hoverEnabled: true; onWheel: wheel => wheel.accepted = false }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Text {
                Layout.fillWidth: true
                text: OrbanixApp.strings.t("channels")
                color: "white"
                font.pixelSize: Theme.titleMedium
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            PlayerButton {
                iconName: "close"
                tip: OrbanixApp.strings.t("cancel")
                iconSize: 18
                onClicked: root.closed()
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Qt.alpha("white", 0.12) }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.model
            currentIndex: root.currentIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            // Opens at the channel playing now.
            Connections {
                target: root
                function onVisibleChanged() {
                    if (root.visible)
                        list.positionViewAtIndex(root.currentIndex, ListView.Center)
                }
            }
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string name
                required property string logo
                required property int number
                required property bool selected
                width: ListView.view.width
                height: 52
                focusPolicy: Qt.NoFocus
                highlighted: row.selected
                // The current channel says so, and is the selected row for a screen reader.
                Accessible.name: row.selected ? row.name + ", " + OrbanixApp.strings.t("now_playing") : row.name
                Accessible.role: Accessible.ListItem
                Accessible.selectable: true
                Accessible.selected: row.selected
                onClicked: root.selected(row.index)
                background: Rectangle {
                    color: row.selected ? Qt.alpha(Theme.colors.primary, 0.35) : (row.hovered ? Qt.alpha("white", 0.08) : "transparent")
                }
                contentItem: RowLayout {
                    spacing: 10
                    Item {
                        Layout.preferredWidth: 34
                        Layout.preferredHeight: 34
                        Image {
                            id: logoImage
                            anchors.fill: parent
                            source: row.logo
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                            visible: status === Image.Ready
                        }
                        Icon {
                            anchors.centerIn: parent
                            visible: logoImage.status !== Image.Ready
                            name: "tv"
                            color: Qt.alpha("white", 0.6)
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.name
                        elide: Text.ElideRight
                        color: row.selected ? "white" : Qt.alpha("white", 0.7)
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                        font.pixelSize: Theme.bodyMedium
                    }
                    Text {
                        visible: row.number >= 1
                        text: row.number
                        color: Qt.alpha("white", 0.6)
                        font.pixelSize: Theme.labelSmall
                    }
                }
            }
        }
    }
}
