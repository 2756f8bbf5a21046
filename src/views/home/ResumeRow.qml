pragma ComponentBehavior: Bound
import QtQuick
import Orbanix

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
        required property string cover
        required property string label
        required property string subtitle
        required property real progress
        required property string tooltip
        width: 139
        height: root.stripHeight - 12
        onClicked: root.home.openResume(card.index)
    }
}
