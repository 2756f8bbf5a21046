pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
// The theme's outlined button: radius 8, 20 × 16 inner spacing, an optional leading icon.
Button {
    id: root
    property string iconName
    leftPadding: Theme.buttonPaddingH
    rightPadding: Theme.buttonPaddingH
    topPadding: Theme.buttonPaddingV
    bottomPadding: Theme.buttonPaddingV
    hoverEnabled: true
    ToolTip.delay: Theme.tooltipDelay
    // Enter activates as Space does, so the keyboard never needs a second key for the same thing.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Icon {
            visible: root.iconName.length > 0
            name: root.iconName
            size: 18
            color: label.color
        }
        Text {
            id: label
            text: root.text
            font: root.font
            color: root.enabled ? Theme.colors.primary : Qt.alpha(Theme.colors.onSurface, 0.38)
            elide: Text.ElideRight
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        implicitHeight: 48
        radius: Theme.buttonRadius
        color: root.down ? Qt.alpha(Theme.colors.primary, 0.16)
             : root.hovered ? Qt.alpha(Theme.colors.primary, 0.08) : "transparent"
        border.width: 1
        border.color: Theme.colors.outline
    }
    // Shown whenever the focus did not come from a click: by Tab, and when a page opens on this button.
    FocusRing {
        target: root
        cornerRadius: Theme.buttonRadius
        visible: root.activeFocus && root.focusReason !== Qt.MouseFocusReason
    }
}
