import QtQuick
import QtQuick.Controls
import Orbanix.Components
// A small round raised button with a chevron, fading in and out with `shown`.
AbstractButton {
    id: root
    property string iconName
    property bool shown: false
    width: 36
    height: 36
    hoverEnabled: true
    // A pointer convenience: the keyboard moves through the cards themselves.
    focusPolicy: Qt.NoFocus
    text: OrbanixApp.strings.t(root.iconName === "chevron_left" ? "scroll_back" : "scroll_forward")
    Accessible.name: root.text
    ToolTip.visible: root.hovered
    ToolTip.delay: Theme.tooltipDelay
    ToolTip.text: root.text
    opacity: root.shown ? 1 : 0
    enabled: root.shown
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 180 } }

    background: Rectangle {
        radius: width / 2
        color: Qt.alpha(root.hovered ? Qt.lighter(Theme.colors.surfaceContainerHighest, 1.25)
                                     : Theme.colors.surfaceContainerHighest, 0.92)
        border.width: 1
        border.color: Qt.alpha(Theme.colors.onSurface, 0.10)
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.35)
        }
    }
    contentItem: Icon {
        name: root.iconName
        size: 24
        color: Theme.colors.onSurface
    }
}
