import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Player

// The on-demand screen's controls: title at the top, seek bar and playback at the bottom.
Item {
    id: root
    required property VodPlayerController controller
    readonly property QtObject engine: root.controller.engine

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: topRow.implicitHeight + 40
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.alpha("black", 0.8) }
            GradientStop { position: 1; color: "transparent" }
        }
        RowLayout {
            id: topRow
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
            spacing: 14
            PlayerButton {
                iconName: "arrow_back"
                tip: OrbanixApp.strings.t("back")
                onClicked: root.controller.close()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: root.controller.title
                    color: "white"
                    elide: Text.ElideRight
                    font.pixelSize: Theme.titleMedium
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    visible: text.length > 0
                    Layout.fillWidth: true
                    text: root.controller.subtitle
                    color: Qt.alpha("white", 0.7)
                    elide: Text.ElideRight
                    font.pixelSize: Theme.bodyMedium
                }
            }
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: bottomColumn.implicitHeight + 48
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.alpha("black", 0.8) }
        }
        ColumnLayout {
            id: bottomColumn
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
            spacing: 8
            PlaybackBar {
                Layout.fillWidth: true
                engine: root.engine
                onSeekRequested: seconds => root.controller.seekTo(seconds)
            }
            RowLayout {
                spacing: 10
                PlayerButton {
                    iconName: root.engine && root.engine.playing ? "pause" : "play_arrow"
                    tip: OrbanixApp.strings.t(root.engine && root.engine.playing ? "pause" : "play")
                    iconSize: 26
                    onClicked: root.controller.playOrPause()
                }
                PlayerButton {
                    iconName: "replay_10"
                    tip: "-10s"
                    onClicked: root.controller.seekBy(-10)
                }
                PlayerButton {
                    iconName: "forward_10"
                    tip: "+10s"
                    onClicked: root.controller.seekBy(10)
                }
                PlayerButton {
                    visible: root.controller.hasNext
                    iconName: "skip_next"
                    tip: OrbanixApp.strings.t("next_program")
                    onClicked: root.controller.skipNext()
                }
                Item { Layout.fillWidth: true }
                VolumeControl {
                    volume: root.controller.volume
                    muted: root.controller.muted
                    onVolumeChangeRequested: value => root.controller.setVolumeFromSlider(value)
                    onMuteToggled: root.controller.toggleMute()
                }
                TrackMenu { controller: root.controller }
                TrackMenu { controller: root.controller; subtitles: true }
                PlayerButton {
                    iconName: "open_in_new"
                    tip: OrbanixApp.strings.t("external_player")
                    onClicked: root.controller.openExternal()
                }
                PlayerButton {
                    iconName: root.controller.fullscreen ? "fullscreen_exit" : "fullscreen"
                    tip: OrbanixApp.strings.t("fullscreen")
                    onClicked: root.controller.toggleFullscreen()
                }
            }
        }
    }
}
