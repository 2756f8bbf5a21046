pragma ComponentBehavior: Bound
import QtQuick
import Orbanix.Components
import Orbanix.Shell
// The 2.9 s intro: the wordmark fades and settles in, a light band sweeps over it, a coloured glow passes
// behind it, and it fades out growing. Any key or click ends it at once.
Rectangle {
    id: root
    signal finished()
    readonly property IntroController timeline: timeline
    color: "black"
    focus: true

    IntroController {
        id: timeline
        objectName: "introTimeline"
        running: true
        onFinished: root.finished()
    }

    Component.onCompleted: root.forceActiveFocus()
    Keys.onPressed: event => {
        event.accepted = true
        timeline.finish()
    }

    MouseArea {
        anchors.fill: parent
        onClicked: timeline.finish()
    }

    Item {
        id: box
        anchors.centerIn: parent
        width: 520
        height: wordmark.height
        opacity: timeline.fadeIn * timeline.fadeOut
        scale: timeline.scale * timeline.scaleOut

        Rectangle {
            anchors.fill: parent
            visible: timeline.glow > 0
            opacity: 0.55 * timeline.glow
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Qt.rgba(0x1F / 255, 0x9B / 255, 0, 0) }
                GradientStop { position: 0.3; color: Qt.rgba(0x1F / 255, 0x9B / 255, 0, 0.9) }
                GradientStop { position: 0.5; color: Qt.rgba(0xED / 255, 0x13 / 255, 0, 0.9) }
                GradientStop { position: 0.7; color: Qt.rgba(0xFE / 255, 0xCE / 255, 0x10 / 255, 0.9) }
                GradientStop { position: 1.0; color: Qt.rgba(0xFE / 255, 0xCE / 255, 0x10 / 255, 0) }
            }
        }

        SweepWordmark {
            id: wordmark
            anchors.centerIn: parent
            width: 480
            height: wordmark.aspectHeight
            source: ":/assets/images/orbanix-wordmark.png"
            sweep: timeline.sweep
        }
    }
}
