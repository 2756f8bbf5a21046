pragma ComponentBehavior: Bound
import QtQuick
import Orbanix.Components
// The poster grid of the movies and series sections with keyboard travel: the arrow keys move the current
// poster (its card has the focus and draws it), Enter or Space opens it, a click opens the one clicked.
PosterGrid {
    id: root
    property string accessibleName
    signal opened(int row)

    focus: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    Accessible.role: Accessible.List
    Accessible.name: root.accessibleName
    Keys.onReturnPressed: root.opened(root.currentIndex)
    Keys.onEnterPressed: root.opened(root.currentIndex)
    Keys.onSpacePressed: root.opened(root.currentIndex)
    onItemClicked: index => {
        root.currentIndex = index
        root.opened(index)
    }
}
