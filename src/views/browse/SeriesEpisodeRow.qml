pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orbanix.Components
// One episode of the chosen season: its thumbnail (or the series cover), title, plot on two lines, the
// progress of an unfinished viewing, and a check once watched (a play icon otherwise). A click plays it.
ClickableCard {
    id: root
    required property int index
    required property string title
    required property string plot
    required property string image
    required property real progress
    required property bool watched
    property bool current: false
    name: root.watched ? root.title + ", " + OrbanixApp.strings.t("watched") : root.title
    height: content.implicitHeight + 20

    Rectangle {
        anchors.fill: parent
        color: root.hovered ? Qt.alpha(Theme.colors.onSurface, 0.05) : "transparent"
        border.width: root.current ? 2 : 0
        border.color: Theme.colors.primary
    }
    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14
        Item {
            Layout.preferredWidth: 92
            Layout.preferredHeight: 54
            Layout.alignment: Qt.AlignTop
            RemoteImage {
                anchors.fill: parent
                address: root.image
                cover: true
                fallbackIcon: "movie"
            }
            RoundedCorners { cornerRadius: 6 }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: root.title
                color: Theme.colors.onSurface
                font.pixelSize: Theme.bodyMedium
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                Layout.fillWidth: true
                visible: root.plot.length > 0
                text: root.plot
                color: Theme.colors.muted
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 3
                visible: root.progress >= 0
                color: Qt.alpha(Theme.colors.onSurface, 0.15)
                Rectangle {
                    width: parent.width * Math.max(0, Math.min(1, root.progress))
                    height: parent.height
                    color: Theme.colors.primary
                }
            }
        }
        Icon {
            name: root.watched ? "check_circle" : "play_circle_outline"
            size: 26
            color: root.watched ? Theme.colors.primary : Theme.colors.muted
        }
    }
    AppDivider {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
    }
}
