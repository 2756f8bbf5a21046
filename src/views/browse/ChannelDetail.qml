pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Browse
// The selected channel: logo and name, play and catch-up, and its next programmes with the one on air
// highlighted.
Item {
    id: root
    required property ChannelsController controller

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14
        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            RemoteImage {
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                address: root.controller.selectedLogo
                cover: false
                fallbackIcon: "tv"
            }
            Text {
                Layout.fillWidth: true
                text: root.controller.selectedName
                color: Theme.colors.onSurface
                font.pixelSize: Theme.titleMedium
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            FilledButton {
                Layout.fillWidth: true
                text: OrbanixApp.strings.t("play")
                iconName: "play_arrow"
                Accessible.name: text
                onClicked: root.controller.playSelected()
            }
            IconButton {
                visible: root.controller.selectedHasCatchup
                iconName: "history"
                tip: OrbanixApp.strings.t("catch_up")
                background: Rectangle {
                    radius: height / 2
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.alpha(Theme.colors.onSurface, 0.3)
                }
                onClicked: root.controller.openCatchup()
            }
        }
        AppDivider { Layout.fillWidth: true }
        Text {
            text: OrbanixApp.strings.t("epg").toUpperCase()
            color: Theme.colors.muted
            font.pixelSize: Theme.labelSmall
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            LoadingView {
                anchors.fill: parent
                visible: root.controller.guideLoading
            }
            EmptyState {
                anchors.fill: parent
                visible: !root.controller.guideLoading && root.controller.guide.count === 0
                title: OrbanixApp.strings.t("no_epg_available")
                iconName: "event_busy"
            }
            ListView {
                anchors.fill: parent
                visible: !root.controller.guideLoading && root.controller.guide.count > 0
                clip: true
                spacing: 10
                boundsBehavior: Flickable.StopAtBounds
                model: root.controller.guide
                Accessible.role: Accessible.List
                Accessible.name: OrbanixApp.strings.t("epg")
                delegate: ColumnLayout {
                    id: entry
                    required property string time
                    required property string title
                    required property bool live
                    required property real progress
                    width: ListView.view.width
                    spacing: 4
                    Accessible.role: Accessible.ListItem
                    Accessible.name: entry.time + " " + entry.title
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Text {
                            Layout.preferredWidth: 58
                            text: entry.time
                            color: entry.live ? Theme.colors.primary : Theme.colors.muted
                            font.pixelSize: 13
                            font.weight: entry.live ? Font.Bold : Font.Normal
                        }
                        Text {
                            Layout.fillWidth: true
                            text: entry.title
                            color: Theme.colors.onSurface
                            font.pixelSize: 13
                            font.weight: entry.live ? Font.DemiBold : Font.Normal
                            elide: Text.ElideRight
                        }
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        Layout.leftMargin: 68
                        visible: entry.live
                        value: entry.progress
                        Accessible.name: entry.title
                    }
                }
            }
        }
    }
}
