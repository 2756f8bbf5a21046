pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orbanix.Components
import Orbanix.Browse
// The channels as listed, one recycled row each, and one Tab stop: arrow keys move the selection, Enter
// plays it, F adds it to the favourites or takes it out.
ListView {
    id: root
    required property ChannelsController controller

    clip: true
    focus: true
    activeFocusOnTab: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    cacheBuffer: 560
    model: root.controller.channels
    Accessible.role: Accessible.List
    Accessible.name: OrbanixApp.strings.t("channels")
    ScrollBar.vertical: ScrollBar {}

    // The controller owns the selection; the list follows it and keeps its row in view.
    function follow() {
        root.currentIndex = root.controller.selectedRow
        if (root.currentIndex >= 0)
            root.positionViewAtIndex(root.currentIndex, ListView.Contain)
    }
    Component.onCompleted: root.follow()
    Connections {
        target: root.controller
        function onSelectionChanged() { root.follow() }
    }

    Keys.onUpPressed: root.controller.pick(Math.max(0, root.currentIndex - 1))
    Keys.onDownPressed: root.controller.pick(Math.min(root.count - 1, root.currentIndex + 1))
    Keys.onPressed: event => {
        if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) {
            const page = Math.max(1, Math.floor(root.height / 64))
            const step = event.key === Qt.Key_PageDown ? page : -page
            root.controller.pick(Math.max(0, Math.min(root.count - 1, root.currentIndex + step)))
            event.accepted = true
        } else if (event.key === Qt.Key_F && root.currentIndex >= 0) {
            // The row's heart, for the keyboard: the list is one Tab stop.
            root.controller.toggleFavorite(root.currentIndex)
            event.accepted = true
        } else if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
            root.controller.pick(event.key === Qt.Key_Home ? 0 : root.count - 1)
            event.accepted = true
        }
    }
    Keys.onReturnPressed: root.controller.playSelected()
    Keys.onEnterPressed: root.controller.playSelected()

    delegate: ChannelListRow {
        width: root.width
        listFocused: root.activeFocus
        onPicked: row => {
            root.forceActiveFocus()
            root.controller.pick(row)
        }
        onPlayRequested: row => root.controller.play(row)
        onFavoriteToggled: row => root.controller.toggleFavorite(row)
    }
}
