pragma ComponentBehavior: Bound
import QtQuick
import Orbanix.Components
import Orbanix.Home
// The continue-watching strip: cards 139 wide, 12 apart, in a strip 208 high.
HorizontalStrip {
    id: root
    required property HomeController home
    stripHeight: 208
    spacing: 12
    model: root.home.resume
    delegate: ResumeCard {
        id: card
        required property int index
        required cover
        required label
        required subtitle
        required progress
        required tooltip
        width: 139
        height: root.stripHeight - 12
        onClicked: root.home.openResume(card.index)
    }
}
