import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Home
// The home screen's top bar: the playlist's name, the catalog counts or the expiry warning, sync
// activity, the clock, and the refresh and settings buttons. Everything shown comes from the controller.
Rectangle {
    id: root
    required property HomeController home
    signal navigate(int section)

    implicitHeight: 64
    color: Theme.colors.topBar

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 12
        spacing: 14

        Text {
            Layout.maximumWidth: root.width * 0.4
            text: root.home.title
            color: Theme.colors.topBarTitle
            font.pixelSize: Theme.titleLarge - 2
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        RowLayout {
            visible: root.home.expired
            spacing: 6
            Icon { name: "error"; size: 18; color: Theme.colors.error }
            Text {
                text: OrbanixApp.strings.t("account_expired")
                color: Theme.colors.error
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        Text {
            Layout.fillWidth: true
            visible: !root.home.expired && root.home.countsText.length > 0
            text: root.home.countsText
            color: Theme.colors.muted
            font.pixelSize: 12
            elide: Text.ElideRight
        }
        Item {
            Layout.fillWidth: true
            visible: root.home.expired || root.home.countsText.length === 0
        }
        RowLayout {
            visible: root.home.syncing && !root.home.sync.active
            spacing: 8
            BusyIndicator {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                padding: 0
                running: parent.visible
            }
            Text {
                text: OrbanixApp.strings.t("updating_catalog")
                color: Theme.colors.muted
                font.pixelSize: 12
            }
        }
        // The refresh as it goes: stage, bar, figures and its cancel.
        SyncProgressPanel {
            Layout.preferredWidth: 300
            visible: root.home.syncing && root.home.sync.active
            status: root.home.sync
            compact: true
        }
        Rectangle {
            Layout.leftMargin: 6
            implicitWidth: clock.implicitWidth + 20
            implicitHeight: 30
            radius: 15
            color: Theme.colors.surfaceContainerHighest
            Text {
                id: clock
                anchors.centerIn: parent
                text: root.home.clockText
                color: Theme.colors.onSurface
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
        IconButton {
            enabled: !root.home.syncing
            iconName: "refresh"
            tip: OrbanixApp.strings.t("update_now")
            onClicked: root.home.refresh()
        }
        IconButton {
            iconName: "settings"
            tip: OrbanixApp.strings.t("settings")
            onClicked: root.navigate(HomeController.Settings)
        }
    }
}
