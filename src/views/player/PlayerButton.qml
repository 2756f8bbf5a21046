import QtQuick
import QtQuick.Controls
import Orbanix.Components

// The round icon button of the player overlays: white icon on a dark disc, or on the primary colour when
// active. It never takes the keyboard focus (Space, arrows and Escape belong to the screen); its tooltip
// is its accessible name.
ToolButton {
    id: root
    required property string iconName
    required property string tip
    property int iconSize: 22
    property bool active: false

    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    padding: 10
    text: root.tip
    display: AbstractButton.IconOnly
    ToolTip.visible: root.hovered && root.tip.length > 0
    ToolTip.delay: Theme.tooltipDelay
    ToolTip.text: root.tip
    Accessible.name: root.tip
    Accessible.role: Accessible.Button
    contentItem: Icon {
        name: root.iconName
        size: root.iconSize
        color: root.enabled ? "white" : Qt.alpha("white", 0.38)
    }
    background: Rectangle {
        implicitWidth: root.iconSize + 20
        implicitHeight: root.iconSize + 20
        radius: width / 2
        color: root.active ? Qt.alpha(Theme.colors.primary, 0.9) : Qt.alpha("black", root.hovered ? 0.55 : 0.38)
    }
}
