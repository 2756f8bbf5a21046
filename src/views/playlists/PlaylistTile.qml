import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
// One playlist: a card with the primary border when active, a lock or list icon, the name with at most one
// tag, the subtitle and the last sync, and a menu with the PIN entry. Clicking (or Enter) selects it; while
// its catalog loads a spinner shows, and while it downloads, the stage, a bar, the figures and a cancel.
ClickableCard {
    id: root
    required property int index
    required property string title
    required property bool isProtected
    required property bool active
    required property string tag
    required property bool tagError
    required property string subtitle
    required property string lastSync
    required property bool busy
    required property string label
    required property string menuText
    property bool selectable: true
    // The sync of the playlist being selected; shown on the busy tile.
    property SyncStatus syncStatus: null
    readonly property bool syncShown: root.busy && root.syncStatus !== null && root.syncStatus.active
    signal selected(int row)
    signal pinToggled(int row)

    name: root.label
    implicitHeight: root.syncShown ? 132 : 84
    enabled: root.selectable || root.busy
    onClicked: if (root.selectable) root.selected(root.index)

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.colors.card
        border.width: root.active ? 1.5 : 1
        border.color: root.active ? Theme.colors.primary : Qt.alpha(Theme.colors.outline, 0.5)
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 14
        Rectangle {
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            radius: 10
            color: Qt.alpha(Theme.colors.primary, 0.12)
            Icon {
                anchors.centerIn: parent
                name: root.isProtected ? "lock" : "playlist_play"
                color: Theme.colors.primary
                size: 22
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    Layout.fillWidth: implicitWidth > width
                    Layout.maximumWidth: implicitWidth
                    text: root.title
                    color: Theme.colors.onSurface
                    font.pixelSize: Theme.titleMedium
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                // The tag: upper case, very small, bold and letter-spaced, on a tint of its colour.
                Rectangle {
                    visible: root.tag.length > 0
                    readonly property color tint: root.tagError ? Theme.colors.error : Theme.colors.primary
                    radius: 4
                    color: Qt.alpha(tint, 0.14)
                    implicitWidth: tagText.implicitWidth + 12
                    implicitHeight: tagText.implicitHeight + 4
                    Text {
                        id: tagText
                        anchors.centerIn: parent
                        text: root.tag.toUpperCase()
                        color: parent.tint
                        font.pixelSize: 10
                        font.weight: Font.Bold
                        font.letterSpacing: 0.8
                    }
                }
                Item { Layout.fillWidth: true }
            }
            Text {
                Layout.fillWidth: true
                text: root.subtitle
                color: Theme.colors.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                Layout.fillWidth: true
                visible: root.lastSync.length > 0 && !root.syncShown
                text: root.lastSync
                color: Theme.colors.muted
                font.pixelSize: 11
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Loader {
                Layout.fillWidth: true
                active: root.syncShown
                visible: active
                sourceComponent: SyncProgressPanel {
                    status: root.syncStatus
                    compact: true
                }
            }
        }
        BusyIndicator {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            padding: 0
            visible: root.busy && !root.syncShown
            running: visible
        }
        IconButton {
            id: menuButton
            iconName: "more_vert"
            tip: root.menuText
            focusPolicy: Qt.TabFocus
            onClicked: menu.opened ? menu.close() : menu.open()
            Menu {
                id: menu
                y: menuButton.height
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
                MenuItem {
                    text: root.menuText
                    icon.name: ""
                    contentItem: RowLayout {
                        spacing: 10
                        Icon {
                            name: root.isProtected ? "lock_open" : "lock"
                            size: 18
                            color: Theme.colors.onSurface
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.menuText
                            color: Theme.colors.onSurface
                            font.pixelSize: Theme.bodyMedium
                        }
                    }
                    onTriggered: root.pinToggled(root.index)
                }
            }
        }
    }
}
