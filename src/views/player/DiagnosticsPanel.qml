pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components

// What the engine says about the stream: resolution, buffer, bitrate, decoder, audio.
Rectangle {
    id: root
    // Each row {label, value}, from the screen's controller.
    required property var rows
    required property bool buffering

    width: 236
    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Qt.alpha("black", 0.72)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        RowLayout {
            spacing: 6
            Icon { name: "insights"; size: 16; color: "white" }
            Text {
                Layout.fillWidth: true
                text: OrbanixApp.strings.t("diagnostics").toUpperCase()
                color: "white"
                font.pixelSize: Theme.labelSmall
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            BusyIndicator {
                visible: root.buffering
                running: root.buffering
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                padding: 0
                Material.accent: "#FFC107"
            }
        }
        Repeater {
            model: root.rows
            delegate: RowLayout {
                id: line
                required property var modelData
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: line.modelData.label + ": " + line.modelData.value
                Text {
                    Layout.fillWidth: true
                    text: line.modelData.label
                    color: Qt.alpha("white", 0.7)
                    font.pixelSize: Theme.labelSmall
                }
                Text {
                    text: line.modelData.value
                    color: "white"
                    font.pixelSize: Theme.labelSmall
                    font.family: Theme.monoFamily
                }
            }
        }
    }
}
