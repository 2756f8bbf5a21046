import QtQuick
import QtQuick.Controls
import Orbanix.Components
import Orbanix.Home
// A channel of an overview row: its logo on a card above its name.
ClickableCard {
    id: root
    tip: root.name
    tipShown: caption.truncated
    property string logo

    Rectangle {
        id: card
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: parent.height - caption.height - 6
        radius: Theme.cardRadius
        color: root.hovered ? Qt.lighter(Theme.colors.card, 1.3) : Theme.colors.card
        border.width: root.hovered ? 1 : 0
        border.color: Qt.alpha(Theme.colors.primary, 0.7)
        Behavior on color { ColorAnimation { duration: 120 } }
        RemoteImage {
            anchors.fill: parent
            anchors.margins: 12
            address: root.logo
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
}
