pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orbanix.Components
// A lazily built grid of poster cards over a PosterModel: tiles at most 168 wide at a width-to-height
// ratio of 164 to 300, 12 between columns and 16 between rows; as many columns as the width allows.
GridView {
    id: root
    signal itemClicked(int index)

    readonly property int columnGap: 12
    readonly property int rowGap: 16
    readonly property int padding: 16
    readonly property int columns: Math.max(1, Math.ceil((width - 2 * padding + columnGap) / (168 + columnGap)))
    readonly property real tileWidth: (width - 2 * padding - (columns - 1) * columnGap) / columns
    readonly property real tileHeight: tileWidth * 300 / 164

    leftMargin: padding
    rightMargin: padding - columnGap
    topMargin: padding
    bottomMargin: padding
    cellWidth: tileWidth + columnGap
    cellHeight: tileHeight + rowGap
    clip: true
    reuseItems: true
    cacheBuffer: Math.max(0, Math.round(tileHeight * 2))
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    // A focus scope, so the current cell passes the grid's focus on to its card: the card is what a
    // screen reader names and what draws the focus.
    delegate: FocusScope {
        id: cell
        required property int index
        required property string title
        required property string image
        required property real rating
        required property var progress
        required property bool favorite
        required property bool watched
        // Kept by the grid for reuse, undrawn, with the last title it held: hidden from screen readers too.
        property bool parked: false
        visible: !parked
        GridView.onPooled: cell.parked = true
        GridView.onReused: cell.parked = false
        width: root.cellWidth
        height: root.cellHeight
        // The grid is one stop of the Tab chain; the arrows move through its posters.
        PosterCard {
            activeFocusOnTab: false
            focus: true
            width: root.tileWidth
            height: root.tileHeight
            title: cell.title
            imageAddress: cell.image
            rating: cell.rating
            progress: cell.progress
            favorite: cell.favorite
            watched: cell.watched
            onClicked: root.itemClicked(cell.index)
        }
    }
}
