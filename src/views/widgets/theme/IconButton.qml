import QtQuick
import QtQuick.Controls
import Orbanix.Components
// A round button showing only an icon. Its tooltip is also its accessible name, so screen readers and
// the end-to-end tests find it by that text.
ToolButton {
    id: root
    required property string iconName
    required property string tip
    property real iconSize: 22
    property color iconColor: Theme.colors.onSurface

    hoverEnabled: true
    text: root.tip
    display: AbstractButton.IconOnly
    ToolTip.visible: root.hovered && root.tip.length > 0
    ToolTip.delay: Theme.tooltipDelay
    ToolTip.text: root.tip
    Accessible.name: root.tip
    Accessible.role: Accessible.Button
    // Enter activates as Space does.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    contentItem: Icon {
        name: root.iconName
        size: root.iconSize
        color: root.enabled ? root.iconColor : Qt.alpha(root.iconColor, 0.38)
    }
    FocusRing {
        target: root
        cornerRadius: root.width / 2
        radiusOffset: 3
        visible: root.visualFocus
    }
}
