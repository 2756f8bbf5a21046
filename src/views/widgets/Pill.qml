import QtQuick
import QtQuick.Layouts
import Orbanix.Components
// A small dark badge over a poster: an accent-yellow icon and, when given, a short white text.
Rectangle {
    id: root
    property string iconName
    property string text
    radius: 5
    color: Qt.rgba(0, 0, 0, 0.68)
    implicitWidth: row.implicitWidth + (root.text.length > 0 ? 10 : 6)
    implicitHeight: 20

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Icon {
            name: root.iconName
            size: 11
            color: "#FECE10"
        }
        Text {
            visible: root.text.length > 0
            text: root.text
            color: "white"
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
}
