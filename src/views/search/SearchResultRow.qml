import QtQuick
import QtQuick.Layouts
import Orbanix.Components
// One row of the results: a group header (section icon, label in capitals, count) or a hit (image, title,
// in global mode its playlist, a chevron). A hit opens on click, Enter or Space.
Item {
    id: root
    required property int index
    required property bool header
    required property string icon
    required property string label
    required property int count
    required property string title
    required property string image
    required property bool cover
    required property string playlistName
    required property string name
    property bool current: false
    signal activated(int row)

    implicitHeight: root.header ? 40 : (root.playlistName.length > 0 ? 58 : 50)
    activeFocusOnTab: !root.header
    Accessible.role: root.header ? Accessible.Heading : Accessible.Button
    Accessible.name: root.name
    Accessible.onPressAction: if (!root.header) root.activated(root.index)
    Keys.onReturnPressed: root.activated(root.index)
    Keys.onEnterPressed: root.activated(root.index)
    Keys.onSpacePressed: root.activated(root.index)

    RowLayout {
        visible: root.header
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 10
        spacing: 8
        Icon {
            name: root.icon
            size: 16
            color: Theme.colors.muted
        }
        Text {
            text: root.label
            color: Theme.colors.muted
            font.pixelSize: Theme.labelSmall
            font.weight: Font.Bold
            font.letterSpacing: 1.2
        }
        Text {
            text: root.count
            color: Theme.colors.muted
            font.pixelSize: Theme.labelSmall
        }
        Item { Layout.fillWidth: true }
    }

    Rectangle {
        visible: !root.header
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        radius: Theme.listRowRadius
        color: root.current ? Qt.alpha(Theme.colors.primary, 0.10)
                            : area.containsMouse ? Qt.alpha(Theme.colors.onSurface, 0.05) : "transparent"
        border.width: root.activeFocus ? 2 : 0
        border.color: Theme.colors.primary
    }
    MouseArea {
        id: area
        visible: !root.header
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.activated(root.index)
    }
    RowLayout {
        visible: !root.header
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 16
        spacing: 12
        RemoteImage {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            address: root.image
            cover: root.cover
            fallbackIcon: root.icon
            RoundedCorners {
                cornerRadius: 5
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: root.title
                color: Theme.colors.onSurface
                font.pixelSize: Theme.bodyMedium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                Layout.fillWidth: true
                visible: root.playlistName.length > 0
                text: root.playlistName
                color: Theme.colors.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Icon {
            name: "chevron_right"
            color: Theme.colors.muted
        }
    }
}
