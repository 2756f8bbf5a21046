import QtQuick
import QtQuick.Controls
import Orbanix.Components
import Orbanix.Settings

// A round colour button; the selected one carries a ring.
AbstractButton {
    id: root
    required property color swatch
    property bool selected: false
    property real diameter: 30
    property real ringWidth: 2.5
    property color ringColor: Theme.colors.onSurface
    implicitWidth: root.diameter + 8
    implicitHeight: root.diameter + 8
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: root.selected
    ToolTip.visible: root.hovered && root.text.length > 0
    ToolTip.delay: Theme.tooltipDelay
    ToolTip.text: root.text

    background: Rectangle {
        anchors.centerIn: parent
        width: root.diameter + 8
        height: width
        radius: width / 2
        color: "transparent"
        border.width: root.selected ? root.ringWidth : (root.visualFocus ? 2 : 0)
        border.color: root.selected ? root.ringColor : Theme.colors.primary
        Rectangle {
            anchors.centerIn: parent
            width: root.diameter
            height: width
            radius: width / 2
            color: root.swatch
            border.width: 1
            border.color: Qt.alpha(Theme.colors.onSurface, 0.2)
        }
    }
}
