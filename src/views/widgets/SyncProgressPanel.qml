pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
// A running sync as a person reads it: the stage, a bar (filled to the figure when the provider sent the
// answer's length, moving without one), the megabytes and the rate, and a cancel button. Screen readers
// get the bar with its value and the stage and percentage as its name.
ColumnLayout {
    id: root
    required property SyncStatus status
    // Without the cancel button (a caller that offers its own).
    property bool cancellable: true
    // One line: the bar beside the texts, for the top bar and the tiles.
    property bool compact: false
    spacing: root.compact ? 2 : 10

    Text {
        Layout.fillWidth: true
        text: root.status.stageText
        color: Theme.colors.onSurface
        font.pixelSize: root.compact ? 12 : Theme.titleMedium
        font.weight: root.compact ? Font.Normal : Font.DemiBold
        horizontalAlignment: root.compact ? Text.AlignLeft : Text.AlignHCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 1
            value: Math.max(0, root.status.fraction)
            indeterminate: root.status.fraction < 0
            Accessible.role: Accessible.ProgressBar
            Accessible.name: root.status.accessibleText
        }
        OutlinedButton {
            visible: root.cancellable && root.compact
            enabled: !root.status.cancelling
            text: OrbanixApp.strings.t("cancel")
            onClicked: root.status.cancel()
        }
    }
    Text {
        Layout.fillWidth: true
        visible: text.length > 0
        text: root.status.detailText
        color: Theme.colors.muted
        font.pixelSize: root.compact ? 11 : Theme.bodyMedium
        horizontalAlignment: root.compact ? Text.AlignLeft : Text.AlignHCenter
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    OutlinedButton {
        Layout.alignment: Qt.AlignHCenter
        visible: root.cancellable && !root.compact
        enabled: !root.status.cancelling
        text: OrbanixApp.strings.t("cancel")
        onClicked: root.status.cancel()
    }
}
