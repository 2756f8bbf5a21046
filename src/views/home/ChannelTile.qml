import QtQuick
import QtQuick.Controls
import Orbanix

// A channel of an overview row: its logo on a card above its name.
Item {
    id: root
    property string name
    property string icon
    signal clicked()

    Rectangle {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: parent.height - caption.height - 6
        radius: Theme.cardRadius
        color: area.containsMouse ? Qt.lighter(Theme.colors.card, 1.3) : Theme.colors.card
        border.width: area.containsMouse ? 1 : 0
        border.color: Qt.alpha(Theme.colors.primary, 0.7)
        Behavior on color { ColorAnimation { duration: 120 } }
        RemoteImage {
            anchors.fill: parent
            anchors.margins: 12
            address: root.icon
            cover: false
            fallbackIcon: "tv"
        }
    }
    Text {
        id: caption
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        text: root.name
        color: Theme.colors.onSurface
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
        ToolTip.visible: area.containsMouse && caption.truncated
        ToolTip.delay: 700
        ToolTip.text: root.name
    }
}
