import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components

// Covers the video when the stream failed: what went wrong, retry, or hand the stream to VLC.
Rectangle {
    id: root
    required property string message
    signal retryRequested()
    signal externalRequested()

    color: Qt.alpha("black", 0.87)
    // Enter retries, from the screen or from the focused button; Tab reaches both buttons.

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(420, root.width - 48)
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 48
            color: Theme.colors.error
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: OrbanixApp.strings.t("play_back_error")
            color: "white"
            font.pixelSize: Theme.titleLarge
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.message.length > 0 ? root.message : OrbanixApp.strings.t("play_back_error_description")
            color: Qt.alpha("white", 0.8)
            font.pixelSize: Theme.bodyMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            FilledButton {
                objectName: "retryButton"
                text: OrbanixApp.strings.t("retry")
                iconName: "refresh"
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.retryRequested()
            }
            OutlinedButton {
                objectName: "externalButton"
                text: OrbanixApp.strings.t("open_in_vlc")
                iconName: "open_in_new"
                focusPolicy: Qt.StrongFocus
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: root.externalRequested()
            }
        }
    }
}
