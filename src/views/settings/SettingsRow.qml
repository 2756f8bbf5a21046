import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Settings

// One row of the settings: an optional icon, the label with an optional description under it, and the
// control given as children on the right. A `clickable` row is itself a button (keyboard and pointer) and
// shows a chevron unless it says otherwise.
ItemDelegate {
    id: root
    required property string label
    property string description
    property color descriptionColor: Theme.colors.muted
    property string iconName
    property color iconColor: Theme.colors.listIcon
    property bool clickable: false
    property bool chevron: root.clickable
    property bool elideDescription: false
    default property alias control: slot.data

    Layout.fillWidth: true
    hoverEnabled: root.clickable
    focusPolicy: root.clickable ? Qt.StrongFocus : Qt.NoFocus
    leftPadding: 8
    rightPadding: 8
    topPadding: 8
    bottomPadding: 8
    Accessible.name: root.label
    Accessible.description: root.description
    Accessible.role: root.clickable ? Accessible.Button : Accessible.Grouping

    background: Rectangle {
        radius: Theme.listRowRadius
        color: !root.clickable ? "transparent"
             : root.down ? Qt.alpha(Theme.colors.onSurface, 0.12)
             : root.hovered || root.visualFocus ? Qt.alpha(Theme.colors.onSurface, 0.06) : "transparent"
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.colors.primary
    }

    contentItem: RowLayout {
        spacing: 14
        Icon {
            visible: root.iconName.length > 0
            name: root.iconName
            color: root.iconColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: root.label
                color: Theme.colors.onSurface
                font.pixelSize: Theme.bodyMedium + 1
                wrapMode: Text.WordWrap
            }
            Text {
                visible: root.description.length > 0
                Layout.fillWidth: true
                text: root.description
                color: root.descriptionColor
                font.pixelSize: Theme.labelSmall + 1
                wrapMode: root.elideDescription ? Text.NoWrap : Text.WordWrap
                elide: root.elideDescription ? Text.ElideMiddle : Text.ElideNone
                maximumLineCount: root.elideDescription ? 1 : 4
            }
        }
        RowLayout {
            id: slot
            spacing: 8
        }
        Icon {
            visible: root.chevron
            name: "chevron_right"
            color: Theme.colors.muted
        }
    }
}
