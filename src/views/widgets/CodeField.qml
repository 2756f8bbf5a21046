import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components

// A label in small muted capitals over a box holding a value in large bold monospace, selectable, with a
// copy button; a highlighted field has a thin primary border.
ColumnLayout {
    id: root
    required property string label
    required property string value
    property bool highlighted: false
    signal copyRequested(string value)
    spacing: 6

    Text {
        text: root.label.toUpperCase()
        color: Theme.colors.muted
        font.pixelSize: Theme.labelSmall
        font.weight: Font.DemiBold
        font.letterSpacing: 1.2
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 64
        radius: 10
        color: Theme.colors.surfaceContainerHighest
        border.width: root.highlighted ? 1 : 0
        border.color: Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.5)

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 8
            TextEdit {
                Layout.fillWidth: true
                text: root.value
                readOnly: true
                selectByMouse: true
                color: Theme.colors.onSurface
                selectionColor: Theme.colors.primary
                selectedTextColor: Theme.colors.onPrimary
                font.family: Theme.monoFamily
                font.pixelSize: 24
                font.bold: true
                font.letterSpacing: 1.5
            }
            IconButton {
                objectName: "copyButton"
                iconName: "content_copy"
                iconColor: Theme.colors.onSurfaceVariant
                tip: OrbanixApp.strings.t("copy") + " · " + root.label
                onClicked: root.copyRequested(root.value)
            }
        }
    }
}
