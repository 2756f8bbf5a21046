import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Player

// Position, seek slider and duration. While the thumb is dragged the labels follow it and the screen
// seeks once, on release.
RowLayout {
    id: root
    required property QtObject engine
    signal seekRequested(real seconds)
    readonly property real duration: root.engine ? root.engine.duration : 0
    readonly property real position: root.engine ? root.engine.position : 0

    spacing: 12
    Text {
        text: PlayerFormat.duration(slider.pressed ? slider.value * root.duration : root.position)
        color: "white"
        font.pixelSize: Theme.bodyMedium
        font.family: Theme.monoFamily
    }
    Slider {
        id: slider
        Layout.fillWidth: true
        focusPolicy: Qt.NoFocus
        enabled: root.duration > 0
        from: 0
        to: 1
        Accessible.name: OrbanixApp.strings.t("position_of")
                            .replace("{p}", PlayerFormat.duration(slider.value * root.duration))
                            .replace("{d}", root.duration > 0 ? PlayerFormat.duration(root.duration) : "--:--")
        // While pressed the thumb stays where it is (restoring the old value would flash it to 00:00).
        Binding on value {
            when: !slider.pressed
            value: root.duration > 0 ? Math.max(0, Math.min(1, root.position / root.duration)) : 0
            restoreMode: Binding.RestoreNone
        }
        onPressedChanged: {
            if (!slider.pressed && root.duration > 0)
                root.seekRequested(Math.round(slider.value * root.duration * 1000) / 1000)
        }
    }
    Text {
        text: root.duration > 0 ? PlayerFormat.duration(root.duration) : "--:--"
        color: "white"
        font.pixelSize: Theme.bodyMedium
        font.family: Theme.monoFamily
    }
}
