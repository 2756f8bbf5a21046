import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Home
// The rail's bottom button that opens the playlists screen: a swap icon over "migrate_server".
AbstractButton {
    id: root
    implicitWidth: 80
    implicitHeight: 84
    hoverEnabled: true
    text: OrbanixApp.strings.t("migrate_server")
    Accessible.name: root.text
    ToolTip.visible: root.hovered
    ToolTip.delay: Theme.tooltipDelay
    ToolTip.text: OrbanixApp.strings.t("migrate_server_hint")

    background: Rectangle {
        radius: 14
        color: root.down ? Qt.darker(Theme.colors.primary, 1.15)
             : root.hovered ? Qt.lighter(Theme.colors.primary, 1.08) : Theme.colors.primary
    }
    contentItem: ColumnLayout {
        spacing: 6
        Item { Layout.fillHeight: true }
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "swap_horiz"
            size: 26
            color: Theme.colors.onPrimary
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            text: root.text
            color: Theme.colors.onPrimary
            font.pixelSize: 11
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
        }
        Item { Layout.fillHeight: true }
    }
}
