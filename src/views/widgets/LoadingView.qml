import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
// A small centred spinner with an optional message under it.
Item {
    id: root
    property string message

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 14
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            padding: 0
            running: root.visible
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            visible: root.message.length > 0
            text: root.message
            color: Theme.colors.muted
            font.pixelSize: Theme.bodyMedium
        }
    }
}
