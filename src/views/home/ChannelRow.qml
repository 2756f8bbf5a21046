pragma ComponentBehavior: Bound
import QtQuick
import Orbanix.Components
import Orbanix.Home
// A strip of channel tiles 108 wide, 10 apart, in a strip 106 high; a click plays the channel with this
// row as the zapping list.
HorizontalStrip {
    id: root
    required property HomeController home
    required property int row
    stripHeight: 106
    spacing: 10
    model: root.row === HomeController.Recent ? root.home.recentChannels : root.home.favoriteChannels
    delegate: ChannelTile {
        id: tile
        required property int index
        required name
        required logo
        width: 108
        height: root.stripHeight - 8
        onClicked: root.home.playChannel(root.row, tile.index)
    }
}
