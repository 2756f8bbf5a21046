import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components

// The next episode, starting in a few seconds unless the user cancels.
Rectangle {
    id: root
    required property string nextLabel
    required property int secondsLeft
    signal watchNow()
    signal cancelled()

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 32
    clip: true
    radius: 14
    color: Qt.alpha("black", 0.86)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        Text {
            Layout.fillWidth: true
            text: OrbanixApp.strings.t("next_episode_in").replace("{s}", root.secondsLeft)
            color: Qt.alpha("white", 0.8)
            font.pixelSize: Theme.bodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: root.nextLabel
            color: "white"
            font.pixelSize: Theme.titleMedium
            font.weight: Font.DemiBold
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 5
            value: root.secondsLeft
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            FilledButton {
                text: OrbanixApp.strings.t("watch_now")
                iconName: "play_arrow"
                focusPolicy: Qt.NoFocus
                Accessible.name: text
                onClicked: root.watchNow()
            }
            Button {
                flat: true
                text: OrbanixApp.strings.t("cancel")
                focusPolicy: Qt.NoFocus
                Accessible.name: text
                onClicked: root.cancelled()
            }
        }
    }
}
