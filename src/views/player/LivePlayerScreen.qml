pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Orbanix.Components
import Orbanix.Player

// A live channel full-window. Every decision is the controller's; this lays out the video and the
// overlays, and forwards keys and pointer events.
FocusScope {
    id: root
    objectName: "livePlayerScreen"
    required property LivePlayerController controller

    focus: true
    Keys.onPressed: event => event.accepted = root.controller.handleKey(event.key, event.modifiers, event.isAutoRepeat)
    Component.onCompleted: root.forceActiveFocus()

    Connections {
        target: root.controller
        function onAlternativesOffered() { alternatives.open() }
    }
    Connections {
        target: root.Window.window
        function onVisibilityChanged(visibility) { root.controller.windowFullscreenChanged(visibility === Window.FullScreen) }
    }

    Rectangle { anchors.fill: parent; color: "black" }

    VideoView {
        anchors.fill: parent
        player: root.controller.engine
    }

    // Taps, double-clicks, pointer movement and the wheel anywhere over the picture.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.controller.fullscreen && !root.controller.controlsVisible ? Qt.BlankCursor : Qt.ArrowCursor
        onPositionChanged: root.controller.pointerMoved()
        onClicked: root.controller.tap()
        onDoubleClicked: root.controller.doubleTap()
        onWheel: wheel => root.controller.wheel(wheel.angleDelta.y)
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

    LiveOverlay {
        anchors.fill: parent
        // The side list takes the right edge; the controls stay beside it, not under it.
        anchors.rightMargin: root.controller.sideListOpen ? 320 : 0
        controller: root.controller
        opacity: root.controller.controlsVisible ? 1 : 0
        enabled: root.controller.controlsVisible
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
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

    ChannelSidebar {
        visible: root.controller.sideListOpen
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: 320
        model: root.controller.channels
        currentIndex: root.controller.index
        onSelected: index => root.controller.selectChannel(index)
        onClosed: root.controller.closeSideList()
    }

    Dialog {
        id: alternatives
        anchors.centerIn: parent
        width: Math.min(420, root.width - 48)
        modal: true
        title: OrbanixApp.strings.t("alternative_sources")
        standardButtons: Dialog.Cancel
        onClosed: root.forceActiveFocus()
        contentItem: ColumnLayout {
            spacing: 8
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: OrbanixApp.strings.t("alternative_sources_description")
            }
            Repeater {
                model: root.controller.alternatives
                delegate: ItemDelegate {
                    id: option
                    required property int index
                    required property var modelData
                    Layout.fillWidth: true
                    text: option.modelData.playlistName
                    Accessible.name: option.modelData.playlistName + ", " + option.modelData.channelName
                    contentItem: RowLayout {
                        spacing: 12
                        Icon { name: "swap_horiz" }
                        ColumnLayout {
                            spacing: 0
                            Label { text: option.modelData.playlistName; font.weight: Font.DemiBold }
                            Label { text: option.modelData.channelName; elide: Text.ElideRight; opacity: 0.7 }
                        }
                    }
                    onClicked: {
                        alternatives.close()
                        root.controller.chooseAlternative(option.index)
                    }
                }
            }
        }
    }
}
