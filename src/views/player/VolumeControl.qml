import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Player

// The mute button and, while the pointer is over it, a volume slider that slides open.
Item {
    id: root
    required property real volume
    required property bool muted
    signal volumeChangeRequested(real value)
    signal muteToggled()
    readonly property int level: PlayerFormat.volumeLevel(root.volume, root.muted)

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    HoverHandler { id: hover }

    RowLayout {
        id: row
        spacing: 6
        PlayerButton {
            iconName: ["volume_off", "volume_mute", "volume_down", "volume_up"][root.level]
            tip: root.muted ? "Ativar som (M)" : "Silenciar (M)"
            onClicked: root.muteToggled()
        }
        Slider {
            id: slider
            focusPolicy: Qt.NoFocus
            Layout.preferredWidth: hover.hovered ? 120 : 0
            Behavior on Layout.preferredWidth { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
            clip: true
            visible: Layout.preferredWidth > 0
            from: 0
            to: 100
            stepSize: 5
            snapMode: Slider.SnapAlways
            value: root.muted ? 0 : Math.max(0, Math.min(100, root.volume))
            Accessible.name: OrbanixApp.strings.t("volume_level").replace("{v}", Math.round(slider.value))
            ToolTip.visible: slider.pressed
            ToolTip.text: PlayerFormat.volumeText(slider.value)
            onMoved: root.volumeChangeRequested(slider.value)
        }
    }
}
