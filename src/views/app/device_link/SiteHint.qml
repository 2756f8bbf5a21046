import QtQuick
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Shell
// Where lists are registered: a globe, a small muted label and the portal page as selectable bold text.
Rectangle {
    id: root
    required property string portal
    implicitHeight: row.implicitHeight + 28
    radius: 10
    color: Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.08)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14
        Icon {
            name: "language"
            size: 26
            color: Theme.colors.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: OrbanixApp.strings.t("device_link_site_label")
                color: Theme.colors.muted
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            TextEdit {
                Layout.fillWidth: true
                text: root.portal
                readOnly: true
                selectByMouse: true
                color: Theme.colors.onSurface
                font.pixelSize: 16
                font.bold: true
                wrapMode: TextEdit.WrapAnywhere
            }
        }
    }
}
