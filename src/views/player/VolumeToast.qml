import QtQuick
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Player

// The volume level shown for a moment after a volume key.
Rectangle {
    id: root
    required property real volume
    required property bool muted
    readonly property int level: PlayerFormat.volumeLevel(root.volume, root.muted)

    implicitWidth: row.implicitWidth + 28
    implicitHeight: 44
    radius: 22
    color: Qt.alpha("black", 0.72)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 10
        Icon {
            name: ["volume_off", "volume_mute", "volume_down", "volume_up"][root.level]
            color: "white"
        }
        Rectangle {
            Layout.preferredWidth: 110
            Layout.preferredHeight: 4
            radius: 2
            color: Qt.alpha("white", 0.25)
            Rectangle {
                width: parent.width * (root.level === 0 ? 0 : Math.max(0, Math.min(1, root.volume / 100)))
                height: parent.height
                radius: 2
                color: "white"
            }
        }
        Text {
            id: label
            color: "white"
            font.pixelSize: Theme.bodyMedium
            text: root.level === 0 ? OrbanixApp.strings.t("mudo") : PlayerFormat.volumeText(root.volume)
        }
    }
}
