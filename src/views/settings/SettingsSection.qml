import QtQuick
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Settings

// One section of the settings: an icon and the title in capitals in the primary colour, a divider, and
// the rows given as children.
ColumnLayout {
    id: root
    required property string iconName
    required property string title
    default property alias rows: body.data
    spacing: 6

    RowLayout {
        Layout.topMargin: 18
        spacing: 10
        Icon {
            name: root.iconName
            color: Theme.colors.primary
        }
        Text {
            text: root.title.toUpperCase()
            color: Theme.colors.primary
            font.pixelSize: Theme.bodyMedium
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
            Accessible.role: Accessible.Heading
            Accessible.name: root.title
        }
    }
    AppDivider { Layout.fillWidth: true }
    ColumnLayout {
        id: body
        Layout.fillWidth: true
        spacing: 2
    }
}
