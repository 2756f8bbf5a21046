import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components

// A small pill with a spinner while a stalled stream is opened again.
Rectangle {
    id: root
    required property string text
    implicitWidth: row.implicitWidth + 24
    implicitHeight: 34
    radius: 17
    color: Qt.alpha("black", 0.78)
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text
    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8
        BusyIndicator {
            running: root.visible
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            padding: 0
            Material.accent: "white"
        }
        Text {
            text: root.text
            color: "white"
            font.pixelSize: Theme.bodyMedium
        }
    }
}
