import QtQuick
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Shell
// The outcome of the last portal sync: waiting (hourglass), no lists (add to playlist) or a failure
// (Wi-Fi off, in the error colour), tinted with its colour.
Rectangle {
    id: root
    required property int banner
    required property string text
    readonly property color tone: root.banner === DeviceLinkController.Failure ? Theme.colors.error
                                                                               : Theme.colors.primary
    implicitHeight: row.implicitHeight + 24
    radius: 10
    color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.4)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12
        Icon {
            name: root.banner === DeviceLinkController.Failure ? "wifi_off"
                : root.banner === DeviceLinkController.NoLists ? "playlist_add" : "hourglass_empty"
            color: root.tone
            size: 22
        }
        Text {
            objectName: "bannerText"
            Layout.fillWidth: true
            text: root.text
            color: Theme.colors.onSurface
            font.pixelSize: Theme.bodyMedium
            wrapMode: Text.Wrap
        }
    }
}
