pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Shell
// The page shown while a device without lists waits for its first portal sync (a spinner), and over the
// home screen while the open playlist's catalog downloads: its stage, a bar, the megabytes and the rate,
// and a cancel button (Escape cancels too).
Rectangle {
    id: root
    required property RootGateController gate
    color: Theme.colors.pageBackground

    Keys.onEscapePressed: root.gate.sync.cancel()

    // A click on the page below never goes through the splash.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: !root.gate.sync.active
        running: visible
    }
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 460)
        visible: root.gate.sync.active
        spacing: 24
        OrbanixMark {
            Layout.alignment: Qt.AlignHCenter
        }
        SyncProgressPanel {
            id: panel
            Layout.fillWidth: true
            status: root.gate.sync
        }
    }
}
