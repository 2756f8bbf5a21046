import QtQuick
import QtQuick.Controls
import Orbanix.Components
import Orbanix.Home
// A continue-watching card: the cover under a dark gradient, the progress along the bottom edge and,
// while hovered, a play button in the middle. The tooltip tells the title and the episode.
ClickableCard {
    id: root
    name: root.tooltip
    tip: root.tooltip
    tipDelay: 400
    property string cover
    property string label
    property string subtitle
    property real progress: 0
    property string tooltip

    RemoteImage {
        anchors.fill: parent
        address: root.cover
        cover: true
        fallbackIcon: "movie"
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height / 2
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.85) }
        }
    }
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        anchors.bottomMargin: 14
        spacing: 2
        Text {
            width: parent.width
            text: root.label
            color: "white"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: root.subtitle.length > 0
            text: root.subtitle
            color: Qt.rgba(1, 1, 1, 0.72)
            font.pixelSize: 11
            elide: Text.ElideRight
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 4
        color: Qt.rgba(1, 1, 1, 0.24)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, root.progress))
            height: parent.height
            color: Theme.colors.primary
        }
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.colors.onSurface
        opacity: area.pressed ? 0.16 : root.hovered ? 0.06 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 48
        height: 48
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.55)
        opacity: root.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Icon {
            anchors.centerIn: parent
            name: "play_arrow"
            size: 30
            color: "white"
        }
    }
    RoundedCorners {
        cornerRadius: 10
    }
}
