pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orbanix.Components
import Orbanix.Player

// The audio or subtitle tracks of the screen's engine, in a drop-down menu under a player button; the
// choice goes to the screen's controller.
PlayerButton {
    id: root
    required property PlayerScreenController controller
    readonly property QtObject engine: root.controller.engine
    property bool subtitles: false
    readonly property var tracks: root.engine ? (root.subtitles ? root.engine.subtitleTracks : root.engine.audioTracks) : []
    readonly property string selected: root.engine ? (root.subtitles ? root.engine.subtitleTrack : root.engine.audioTrack) : ""

    iconName: root.subtitles ? "closed_caption" : "graphic_eq"
    tip: OrbanixApp.strings.t(root.subtitles ? "subtitle" : "audio_track")
    onClicked: menu.visible ? menu.close() : menu.open()

    function label(track) {
        if (track.id === "no")
            return OrbanixApp.strings.t("none")
        if (track.id === "auto")
            return OrbanixApp.strings.t("automatic")
        const parts = []
        if (track.title.length > 0)
            parts.push(track.title)
        if (track.language.length > 0)
            parts.push(track.language.toUpperCase())
        return parts.length > 0 ? parts.join(" · ") : "#" + track.id
    }

    Menu {
        id: menu
        y: -implicitHeight - 8
        MenuItem {
            visible: root.tracks.length === 0
            height: visible ? implicitHeight : 0
            enabled: false
            text: OrbanixApp.strings.t(root.subtitles ? "no_subtitle" : "no_audio")
        }
        Repeater {
            model: root.tracks
            delegate: MenuItem {
                id: entry
                required property var modelData
                focusPolicy: Qt.NoFocus
                text: root.label(entry.modelData)
                Accessible.name: text
                icon.source: ""
                indicator: Icon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"
                    size: 18
                    color: Theme.colors.primary
                    opacity: entry.modelData.id === root.selected ? 1 : 0
                }
                leftPadding: 40
                onTriggered: root.subtitles ? root.controller.selectSubtitleTrack(entry.modelData.id)
                                            : root.controller.selectAudioTrack(entry.modelData.id)
            }
        }
    }
}
