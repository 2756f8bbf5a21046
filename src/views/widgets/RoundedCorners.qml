import QtQuick
import Orbanix.Components
// Rounds the corners of whatever its parent shows by covering them in the page colour: a ring just outside
// the parent whose inner edge is the rounded outline, just wide enough to reach the square corners.
// Cheaper than an offscreen mask for every poster of a grid.
Rectangle {
    id: root
    property real cornerRadius: Theme.cardRadius
    property color pageColor: Theme.colors.pageBackground
    readonly property real ring: Math.ceil(root.cornerRadius * 0.42) + 1
    anchors.fill: parent
    anchors.margins: -root.ring
    radius: root.cornerRadius + root.ring
    color: "transparent"
    border.width: root.ring
    border.color: root.pageColor
}
