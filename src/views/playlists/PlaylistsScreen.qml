pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Playlists
// The playlists page: a title bar with the brand badge, then one tile per configured playlist, or the
// "no lists" text. Escape or the back button closes it (the page stack handles both).
FocusScope {
    id: root
    required property PlaylistsController controller

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.pageBackground
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12
            IconButton {
                iconName: "arrow_back"
                tip: OrbanixApp.strings.t("back")
                onClicked: root.controller.close()
            }
            OrbanixMark {
                size: 26
            }
            Text {
                Layout.fillWidth: true
                text: OrbanixApp.strings.t("playlists")
                color: Theme.colors.onSurface
                font.pixelSize: Theme.titleLarge
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        AppDivider { Layout.fillWidth: true }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(420, parent.width - 48)
                visible: root.controller.empty
                spacing: 12
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "playlist_play"
                    size: 64
                    color: Theme.colors.muted
                }
                Text {
                    Layout.fillWidth: true
                    text: OrbanixApp.strings.t("device_link_no_lists")
                    color: Theme.colors.onSurface
                    font.pixelSize: Theme.bodyMedium
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            ListView {
                id: list
                objectName: "playlistTiles"
                anchors.fill: parent
                anchors.margins: 16
                visible: !root.controller.empty
                focus: true
                clip: true
                spacing: 8
                model: root.controller.tiles
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: OrbanixApp.strings.t("playlists")
                function focusRow(row) {
                    const item = list.itemAtIndex(row)
                    if (item)
                        item.forceActiveFocus()
                }
                Component.onCompleted: focusRow(0)
                delegate: PlaylistTile {
                    width: ListView.view.width
                    selectable: root.controller.busyId.length === 0
                    syncStatus: root.controller.sync
                    onSelected: row => root.controller.select(row)
                    onPinToggled: row => root.controller.togglePin(row)
                    Keys.onDownPressed: list.focusRow(Math.min(index + 1, list.count - 1))
                    Keys.onUpPressed: list.focusRow(Math.max(index - 1, 0))
                }
            }
        }
    }
}
