import QtQuick
import QtQuick.Controls
import Orbanix.Components
// A chip: radius 6, outline-variant border, tinted with primary when checked.
AbstractButton {
    id: root
    checkable: true
    hoverEnabled: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    contentItem: Text {
        text: root.text
        font.pixelSize: 13
        color: root.checked ? Theme.colors.primary : Theme.colors.onSurface
    }
    background: Rectangle {
        radius: Theme.chipRadius
        color: root.checked ? Qt.alpha(Theme.colors.primary, 0.12)
             : root.hovered ? Qt.alpha(Theme.colors.onSurface, 0.06) : "transparent"
        border.width: 1
        border.color: root.checked ? Theme.colors.primary : Theme.colors.chipBorder
    }
}
