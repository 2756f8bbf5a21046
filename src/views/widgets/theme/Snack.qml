import QtQuick
import Orbanix.Components
// The window's transient message: floating at the bottom, radius 8, shown for 3 s; a new message replaces
// the one showing.
Rectangle {
    id: root
    property string text
    function show(message: string) {
        root.text = message
        root.shown = true
        hideTimer.restart()
    }
    property bool shown: false
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: root.shown ? 24 : 8
    width: Math.min(label.implicitWidth + 40, parent.width - 48)
    height: label.implicitHeight + 28
    radius: Theme.snackRadius
    color: Theme.colors.snackBackground
    opacity: root.shown ? 1 : 0
    visible: opacity > 0
    z: 1000
    // Screen readers announce it, and tests read it, as an alert with the message as its name.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.shown ? root.text : ""
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Behavior on anchors.bottomMargin { NumberAnimation { duration: 150 } }
    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.parent.width - 88)
        text: root.text
        color: Theme.colors.snackText
        font.pixelSize: Theme.bodyMedium
        wrapMode: Text.Wrap
    }
    Timer {
        id: hideTimer
        interval: 3000
        onTriggered: root.shown = false
    }
}
