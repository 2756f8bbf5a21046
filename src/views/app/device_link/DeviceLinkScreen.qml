pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Shell
// Shown while the device has no active playlist: the identity to register on the portal, where to do
// it, how the last portal sync ended and a button that syncs now. The root gate replaces it once lists
// arrive. The check button has the keyboard when the screen appears, so Enter checks at once.
FocusScope {
    id: root
    required property DeviceLinkController controller
    signal retry()
    readonly property var strings: OrbanixApp.strings

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.pageBackground
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight + 64, height)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(480, scroller.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (scroller.height - implicitHeight) / 2)
            spacing: 0

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 60 * 2.2
                Layout.preferredWidth: 60 * 2.2 * sourceSize.width / Math.max(1, sourceSize.height)
                source: Theme.dark ? "qrc:/assets/images/orbanix-logo-claro.png"
                                   : "qrc:/assets/images/orbanix-logo-azul.png"
                fillMode: Image.PreserveAspectFit
                smooth: true
                mipmap: true
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 10
                Repeater {
                    model: ["#1F9B00", "#ED1300", "#EFA502", "#FECE10"]
                    delegate: Rectangle {
                        required property string modelData
                        required property int index
                        width: 30
                        height: 4
                        color: modelData
                        radius: index === 0 || index === 3 ? 2 : 0
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: 26
                text: root.strings.t("device_link_title")
                color: Theme.colors.onSurface
                font.pixelSize: 26
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 10
                text: root.strings.t("device_link_hint")
                color: Theme.colors.muted
                font.pixelSize: Theme.bodyMedium
                lineHeight: 1.25
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            CodeField {
                Layout.fillWidth: true
                Layout.topMargin: 28
                objectName: "macField"
                label: root.strings.t("mac_address")
                value: root.controller.mac
                onCopyRequested: value => root.copy(value)
            }
            CodeField {
                Layout.fillWidth: true
                Layout.topMargin: 16
                objectName: "keyField"
                label: root.strings.t("device_key")
                value: root.controller.deviceKey
                highlighted: true
                onCopyRequested: value => root.copy(value)
            }
            SiteHint {
                Layout.fillWidth: true
                Layout.topMargin: 16
                portal: root.controller.portal
            }
            StatusBanner {
                Layout.fillWidth: true
                Layout.topMargin: 16
                banner: root.controller.banner
                text: root.controller.bannerMessage.length > 0 ? root.controller.bannerMessage : root.strings.t(root.controller.bannerKey)
            }
            FilledButton {
                objectName: "checkButton"
                Layout.fillWidth: true
                Layout.topMargin: 20
                iconName: "refresh"
                busy: root.controller.busy
                focus: true
                text: root.strings.t(root.controller.busy ? "device_link_checking" : "device_link_check")
                // Kept enabled while checking, so it keeps the keyboard focus; a second check waits.
                onClicked: if (!root.controller.busy) root.retry()
            }
        }
    }

    function copy(value: string) {
        root.controller.copy(value)
        OrbanixApp.showSnack(root.strings.t("copied"))
    }
}
