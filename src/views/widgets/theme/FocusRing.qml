import QtQuick
import Orbanix.Components
// The visible mark of keyboard focus around a control that draws its own face.
Rectangle {
    id: root
    required property Item target
    property real radiusOffset: 3
    property real cornerRadius: Theme.cardRadius
    anchors.fill: parent
    anchors.margins: -3
    radius: root.cornerRadius + root.radiusOffset
    color: "transparent"
    border.width: 2
    border.color: Theme.colors.primary
    visible: root.target.activeFocus
    z: 100
}
