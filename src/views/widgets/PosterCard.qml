pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orbanix.Components
// A movie or series poster filling its tile: the image (radius 10) with its rating, favourite and
// progress over it (or a check once watched to the end), and the title under it on at most two lines. `progress` is a number in 0..1 or
// undefined for none.
ClickableCard {
    id: root
    // A screen reader hears what the heart shows.
    name: root.favorite ? root.title + ", " + OrbanixApp.strings.t("in_favorites") : root.title
    tip: root.title
    property string title
    property string imageAddress
    property real rating: 0
    property var progress
    property bool favorite: false
    property bool watched: false

    readonly property real shownProgress: typeof root.progress === "number" ? Math.max(0, Math.min(1, root.progress)) : 0

    Item {
        id: art
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: caption.top
        anchors.bottomMargin: 6

        Rectangle {
            id: mask
            anchors.fill: parent
            radius: Theme.cardRadius
            color: Theme.colors.surfaceContainerHighest
            clip: true

            RemoteImage {
                anchors.fill: parent
                address: root.imageAddress
                cover: true
                fallbackIcon: "movie"
                scale: root.hovered ? 1.04 : 1
                Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
            }
            Rectangle {
                anchors.fill: parent
                color: "white"
                opacity: root.pressed ? 0.14 : root.hovered ? 0.06 : 0
                Behavior on opacity { NumberAnimation { duration: 120 } }
            }
            Rectangle {
                visible: root.shownProgress > 0
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                color: Qt.rgba(0, 0, 0, 0.55)
                Rectangle {
                    width: parent.width * root.shownProgress
                    height: parent.height
                    color: Theme.colors.primary
                }
            }
        }
        RoundedCorners {
            cornerRadius: Theme.cardRadius
        }
        Pill {
            visible: root.rating > 0
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 6
            iconName: "star"
            text: root.rating.toFixed(1)
        }
        Pill {
            visible: root.watched
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 6
            iconName: "check_circle"
            Accessible.role: Accessible.StaticText
            Accessible.name: OrbanixApp.strings.t("watched")
        }
        Pill {
            visible: root.favorite
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 6
            iconName: "favorite"
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: "transparent"
            border.width: root.hovered ? 2 : 0
            border.color: Qt.alpha(Theme.colors.primary, 0.8)
        }
    }
    Text {
        id: caption
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.ceil(fontMetrics.height * 2)
        text: root.title
        color: Theme.colors.onSurface
        font.pixelSize: 13
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        verticalAlignment: Text.AlignTop
    }
    FontMetrics {
        id: fontMetrics
        font: caption.font
    }
}
