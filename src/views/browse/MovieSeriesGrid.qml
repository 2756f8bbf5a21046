pragma ComponentBehavior: Bound
import QtQuick
import Orbanix.Components
// The poster grid of the movies and series sections with keyboard travel: the arrow keys move the current
// poster (outlined while the grid has the focus), Enter or Space opens it, a click opens the one clicked.
PosterGrid {
    id: root
    property string accessibleName
    signal opened(int row)

    focus: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    Accessible.role: Accessible.List
    Accessible.name: root.accessibleName
    // The outline of the current poster, drawn over the cards in the scrolling content.
    Rectangle {
        parent: root.contentItem
        z: 3
        x: root.currentItem ? root.currentItem.x : 0
        y: root.currentItem ? root.currentItem.y : 0
        width: root.tileWidth
        height: root.tileHeight
        visible: root.activeFocus && root.currentItem !== null
        radius: Theme.cardRadius
        color: "transparent"
        border.width: 3
        border.color: Theme.colors.primary
    }
    Keys.onReturnPressed: root.opened(root.currentIndex)
    Keys.onEnterPressed: root.opened(root.currentIndex)
    Keys.onSpacePressed: root.opened(root.currentIndex)
    onItemClicked: index => {
        root.currentIndex = index
        root.opened(index)
    }
}
