pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orbanix.Components
// A centred placeholder at most 360 wide: a dimmed icon, a title, an optional message and an optional
// filled button (shown when `actionText` is set; pressing it emits `action`). Giving it the focus puts the
// focus on that button.
FocusScope {
    id: root
    property string title
    property string message
    property string iconName: "info"
    property string actionText
    property string actionIcon
    signal action()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(360, root.width - 48)
        spacing: 10
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: root.iconName
            size: 44
            opacity: 0.6
            color: Theme.colors.muted
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: root.title
            color: Theme.colors.onSurface
            font.pixelSize: Theme.titleMedium
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            visible: root.message.length > 0
            text: root.message
            color: Theme.colors.muted
            font.pixelSize: Theme.bodyMedium
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        FilledButton {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            visible: root.actionText.length > 0
            focus: true
            text: root.actionText
            iconName: root.actionIcon
            onClicked: root.action()
        }
    }
}
