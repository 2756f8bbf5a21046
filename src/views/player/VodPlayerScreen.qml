pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Orbanix.Components
import Orbanix.Player

// A movie, an episode or an archived programme full-window. Every decision is the controller's; this
// lays out the video and the overlays, and forwards keys and pointer events.
FocusScope {
    id: root
    objectName: "vodPlayerScreen"
    required property VodPlayerController controller

    focus: true
    Keys.onPressed: event => event.accepted = root.controller.handleKey(event.key, event.modifiers, event.isAutoRepeat)
    Component.onCompleted: root.forceActiveFocus()

    Connections {
        target: root.Window.window
        function onVisibilityChanged(visibility) { root.controller.windowFullscreenChanged(visibility === Window.FullScreen) }
    }

    Rectangle { anchors.fill: parent; color: "black" }

    VideoView {
        anchors.fill: parent
        player: root.controller.engine
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.controller.fullscreen && !root.controller.controlsVisible ? Qt.BlankCursor : Qt.ArrowCursor
        onPositionChanged: root.controller.pointerMoved()
        onClicked: root.controller.tap()
        onDoubleClicked: root.controller.doubleTap()
        onWheel: wheel => root.controller.wheel(wheel.angleDelta.y)
    }

    VolumeToast {
        volume: root.controller.volume
        muted: root.controller.muted
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 120
        opacity: root.controller.volumeToastVisible ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
    }

    PlaybackErrorOverlay {
        objectName: "errorOverlay"
        anchors.fill: parent
        visible: root.controller.hasError
        message: root.controller.errorText
        onRetryRequested: root.controller.retry()
        onExternalRequested: root.controller.openExternal()
    }

    ReconnectingChip {
        visible: root.controller.reconnecting
        text: OrbanixApp.strings.t("reconnecting")
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 16
    }

    // Made only while shown: hidden, it would follow every engine update for nobody.
    Loader {
        active: root.controller.showDiagnostics
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        z: 1
        sourceComponent: DiagnosticsPanel {
            rows: root.controller.diagnosticsRows
            buffering: root.controller.buffering
        }
    }

    VodOverlay {
        anchors.fill: parent
        controller: root.controller
        opacity: root.controller.controlsVisible ? 1 : 0
        enabled: root.controller.controlsVisible
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    NextCountdownCard {
        objectName: "countdownCard"
        visible: root.controller.countdown > 0 && root.controller.hasNext
        nextLabel: root.controller.nextLabel
        secondsLeft: root.controller.countdown
        width: Math.min(320, root.width - 48)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 24
        // Above the seek bar and its times.
        anchors.bottomMargin: 150
        onWatchNow: root.controller.watchNow()
        onCancelled: root.controller.cancelCountdown()
    }
}
