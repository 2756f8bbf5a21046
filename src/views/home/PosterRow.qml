pragma ComponentBehavior: Bound
import QtQuick
import Orbanix.Components
import Orbanix.Home
// A strip of poster cards 132 wide, 12 apart, in a strip 236 high.
HorizontalStrip {
    id: root
    signal itemClicked(int index)
    stripHeight: 236
    spacing: 12
    delegate: PosterCard {
        id: card
        required property int index
        required property string image
        required rating
        required progress
        required favorite
        required title
        width: 132
        height: root.stripHeight - 10
        imageAddress: card.image
        onClicked: root.itemClicked(card.index)
    }
}
