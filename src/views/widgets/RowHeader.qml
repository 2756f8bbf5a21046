import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbanix.Components
// A section title with, when `hasAction`, a text button "all" that opens the whole list.
RowLayout {
    id: root
    property string title
    property bool hasAction: false
    signal openAll()
    spacing: 8

    Text {
        Layout.fillWidth: true
        text: root.title
        color: Theme.colors.onSurface
        font.pixelSize: Theme.titleMedium + 1
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }
    ToolButton {
        visible: root.hasAction
        text: OrbanixApp.strings.t("all")
        font.pixelSize: 13
        font.weight: Font.DemiBold
        Material.foreground: Theme.colors.primary
        onClicked: root.openAll()
    }
}
