import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Player

// The live screen's controls: channel and programme at the top, playback and the channel's actions at
// the bottom.
Item {
    id: root
    required property LivePlayerController controller
    readonly property QtObject engine: root.controller.engine

    // Top band.
    Rectangle {
        id: top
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
            Item {
                visible: root.controller.channelLogo.length > 0
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Image {
                    id: logo
                    anchors.fill: parent
                    source: root.controller.channelLogo
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                Icon {
                    anchors.centerIn: parent
                    visible: logo.status !== Image.Ready
                    name: "tv"
                    color: "white"
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    spacing: 8
                    Rectangle {
                        color: "#ED1300"
                        radius: 4
                        implicitWidth: live.implicitWidth + 10
                        implicitHeight: live.implicitHeight + 4
                        Text {
                            id: live
                            anchors.centerIn: parent
                            text: "AO VIVO"
                            color: "white"
                            font.pixelSize: 9
                            font.bold: true
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.controller.channelBadge
                        color: "white"
                        font.pixelSize: Theme.titleMedium
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                Text {
                    visible: !root.controller.hasProgram
                    text: OrbanixApp.strings.t("no_epg_available")
                    color: Qt.alpha("white", 0.7)
                    font.pixelSize: Theme.bodyMedium
                }
                Text {
                    visible: root.controller.hasProgram
                    Layout.fillWidth: true
                    text: root.controller.programTitle
                    color: "white"
                    elide: Text.ElideRight
                    font.pixelSize: Theme.bodyMedium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                RowLayout {
                    visible: root.controller.hasProgram
                    spacing: 10
                    Text {
                        text: root.controller.programTimes
                        color: Qt.alpha("white", 0.7)
                        font.pixelSize: Theme.labelSmall
                    }
                    ProgressBar {
                        Layout.preferredWidth: 120
                        from: 0
                        to: 1
                        value: root.controller.programProgress
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: OrbanixApp.strings.t("program_progress")
                                             .replace("{v}", Math.round(root.controller.programProgress * 100))
                    }
                }
                Text {
                    visible: root.controller.hasProgram && root.controller.nextProgramTitle.length > 0
                    Layout.fillWidth: true
                    text: OrbanixApp.strings.t("next_program") + ": " + root.controller.nextProgramTitle
                    color: Qt.alpha("white", 0.7)
                    elide: Text.ElideRight
                    font.pixelSize: Theme.labelSmall
                }
            }
        }
    }

    // Bottom band.
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: bottomRow.implicitHeight + 48
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.alpha("black", 0.8) }
        }
        RowLayout {
            id: bottomRow
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20 }
            spacing: 10
            PlayerButton {
                iconName: root.engine && root.engine.playing ? "pause" : "play_arrow"
                tip: OrbanixApp.strings.t(root.engine && root.engine.playing ? "pause" : "play")
                iconSize: 26
                onClicked: root.controller.playOrPause()
            }
            PlayerButton {
                iconName: "skip_previous"
                tip: OrbanixApp.strings.t("previous_channel")
                onClicked: root.controller.previousChannel()
            }
            PlayerButton {
                iconName: "skip_next"
                tip: OrbanixApp.strings.t("next_channel")
                onClicked: root.controller.nextChannel()
            }
            PlayerButton {
                iconName: root.controller.favorite ? "favorite" : "favorite_border"
                tip: OrbanixApp.strings.t(root.controller.favorite ? "remove_favorites" : "add_to_favorite")
                active: root.controller.favorite
                onClicked: root.controller.toggleFavorite()
            }
            Item { Layout.fillWidth: true }
            VolumeControl {
                volume: root.controller.volume
                muted: root.controller.muted
                onVolumeChangeRequested: value => root.controller.setVolumeFromSlider(value)
                onMuteToggled: root.controller.toggleMute()
            }
            PlayerButton {
                iconName: "swap_horiz"
                tip: OrbanixApp.strings.t("alternative_sources")
                onClicked: root.controller.showAlternatives()
            }
            TrackMenu { controller: root.controller }
            TrackMenu { controller: root.controller; subtitles: true }
            PlayerButton {
                iconName: "open_in_new"
                tip: OrbanixApp.strings.t("external_player")
                onClicked: root.controller.openExternal()
            }
            PlayerButton {
                iconName: "list"
                tip: OrbanixApp.strings.t("channels")
                active: root.controller.sideListOpen
                onClicked: root.controller.toggleSideList()
            }
            PlayerButton {
                iconName: root.controller.fullscreen ? "fullscreen_exit" : "fullscreen"
                tip: OrbanixApp.strings.t("fullscreen")
                onClicked: root.controller.toggleFullscreen()
            }
        }
    }
}
