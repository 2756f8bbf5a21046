pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Browse
// One row above the episodes: the season drop-down (each entry with its episode count), the previous and
// next season buttons, "continue" for the episode to resume, and the chosen season's episode count.
RowLayout {
    id: root
    required property SeriesDetailController controller
    spacing: 8

    ComboBox {
        id: seasons
        Layout.preferredWidth: 220
        model: root.controller.seasons
        textRole: "label"
        currentIndex: root.controller.selectedIndex
        Accessible.name: OrbanixApp.strings.t("season") + " " + root.controller.selectedSeason
        onActivated: index => root.controller.selectSeasonAt(index)
        FocusRing {
            target: seasons
            cornerRadius: 4
            visible: seasons.activeFocus && seasons.focusReason !== Qt.MouseFocusReason
        }
        delegate: ItemDelegate {
            id: entry
            required property int index
            required property string label
            required property string countText
            width: seasons.width
            highlighted: seasons.highlightedIndex === entry.index
            text: entry.label
            Accessible.name: entry.label + ", " + entry.countText
            contentItem: RowLayout {
                spacing: 8
                Text {
                    Layout.fillWidth: true
                    text: entry.label
                    color: Theme.colors.onSurface
                    font.pixelSize: Theme.bodyMedium
                }
                Text {
                    text: entry.countText
                    color: Theme.colors.muted
                    font.pixelSize: 12
                }
            }
        }
    }
    IconButton {
        iconName: "chevron_left"
        // Named even while there is no neighbour, so a screen reader still says what it is.
        tip: root.controller.hasPrevious ? root.controller.previousTip : OrbanixApp.strings.t("season")
        enabled: root.controller.hasPrevious
        onClicked: root.controller.step(-1)
    }
    IconButton {
        iconName: "chevron_right"
        tip: root.controller.hasNext ? root.controller.nextTip : OrbanixApp.strings.t("season")
        enabled: root.controller.hasNext
        onClicked: root.controller.step(1)
    }
    FilledButton {
        visible: root.controller.hasResume
        text: root.controller.continueText
        iconName: "play_arrow"
        onClicked: root.controller.continueWatching()
    }
    Item { Layout.fillWidth: true }
    Text {
        text: root.controller.seasonCountText
        color: Theme.colors.muted
        font.pixelSize: 13
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
