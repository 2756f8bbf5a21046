import QtQuick
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Shell

// Shown instead of the player when start-up cannot go on (the data folder cannot be written, no OpenGL):
// what happened, in plain words, in the window's own colours. Needs nothing of the application.
Rectangle {
    id: root
    required property string heading
    required property string message
    color: "#080D1A"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(560, root.width - 64)
        spacing: 14
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "error_outline"
            font.family: "Material Icons"
            font.pixelSize: 48
            color: "#FFB4AB"
        }
        Text {
            Layout.fillWidth: true
            text: root.heading
            color: "#E2E2E9"
            font.pixelSize: 22
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        TextEdit {
            Layout.fillWidth: true
            text: root.message
            color: "#C4C6D0"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            readOnly: true
            selectByMouse: true
        }
    }
}
