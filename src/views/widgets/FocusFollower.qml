import QtQuick
// Keeps the item with the keyboard focus in view inside a flickable (a scroll view's contentItem, a list):
// when Tab or the arrows move the focus to a control that is off screen, the flickable scrolls just enough
// to show it, with a small margin.
Item {
    id: root
    // The Flickable to scroll.
    property var flickable
    property real margin: 16
    readonly property Item focused: root.Window.activeFocusItem

    visible: false
    onFocusedChanged: root.reveal(root.focused)

    function reveal(item) {
        const f = root.flickable
        if (!item || !f || !f.contentItem) return
        let inside = item
        while (inside && inside !== f.contentItem)
            inside = inside.parent
        if (!inside) return
        const top = item.mapToItem(f.contentItem, 0, 0).y - root.margin
        const bottom = top + item.height + 2 * root.margin
        const lowest = Math.max(f.originY, f.originY + f.contentHeight - f.height)
        if (top < f.contentY)
            f.contentY = Math.max(f.originY, top)
        else if (bottom > f.contentY + f.height)
            f.contentY = Math.min(lowest, bottom - f.height)
    }
}
