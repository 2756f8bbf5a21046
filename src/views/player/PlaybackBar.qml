import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Player

// Position, seek slider and duration. While the thumb is dragged the labels follow it and the engine
// seeks once, on release.
RowLayout {
    id: root
    required property QtObject engine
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
        Accessible.name: PlayerFormat.duration(slider.value * root.duration)
        Binding on value {
            when: !slider.pressed
            value: root.duration > 0 ? Math.max(0, Math.min(1, root.position / root.duration)) : 0
        }
        onPressedChanged: {
            if (!slider.pressed && root.duration > 0)
                root.engine.seekToSeconds(Math.round(slider.value * root.duration * 1000) / 1000)
        }
    }
    Text {
        text: root.duration > 0 ? PlayerFormat.duration(root.duration) : "--:--"
        color: "white"
        font.pixelSize: Theme.bodyMedium
        font.family: Theme.monoFamily
    }
}
