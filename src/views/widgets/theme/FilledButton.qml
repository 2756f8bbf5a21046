pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
// The theme's filled button: radius 8, 20 × 16 inner spacing, 15 pt semibold label, an optional leading icon
// or, while `busy`, a small spinner in its place.
Button {
    id: root
    property string iconName
    property bool busy: false
    leftPadding: Theme.buttonPaddingH
    rightPadding: Theme.buttonPaddingH
    topPadding: Theme.buttonPaddingV
    bottomPadding: Theme.buttonPaddingV
    font.pixelSize: Theme.buttonLabelSize
    font.weight: Font.DemiBold
    hoverEnabled: true
    ToolTip.delay: Theme.tooltipDelay
    // Enter activates as Space does, so the keyboard never needs a second key for the same thing.
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()

    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        BusyIndicator {
            visible: root.busy
            running: root.busy
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            padding: 0
            Material.accent: root.busy ? Theme.colors.onSurface : Theme.colors.onPrimary
        }
        Icon {
            visible: !root.busy && root.iconName.length > 0
            name: root.iconName
            size: 18
            color: label.color
        }
        Text {
            id: label
            text: root.text
            font: root.font
            color: root.enabled ? Theme.colors.onPrimary : Qt.alpha(Theme.colors.onSurface, 0.38)
            elide: Text.ElideRight
        }
        Item { Layout.fillWidth: true }
    }
    background: Rectangle {
        implicitHeight: 48
        radius: Theme.buttonRadius
        color: !root.enabled ? Qt.alpha(Theme.colors.onSurface, 0.12)
             : root.down ? Qt.darker(Theme.colors.primary, 1.15)
             : root.hovered ? Qt.lighter(Theme.colors.primary, 1.08) : Theme.colors.primary
    }
    // Shown whenever the focus did not come from a click: by Tab, and when a page opens on this button.
    FocusRing {
        target: root
        cornerRadius: Theme.buttonRadius
        visible: root.activeFocus && root.focusReason !== Qt.MouseFocusReason
    }
}
