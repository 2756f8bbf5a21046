pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
// One channel of the list: logo, number, name, the catch-up and lock marks, the programme on air when its
// guide is known, and the favourite and play buttons. A click selects; a double click or a long press
// plays.
Item {
    id: root
    required property int index
    required property string name
    required property string logo
    required property int number
    required property bool favorite
    required property bool locked
    required property bool archive
    required property int archiveDays
    required property bool selected
    required property string nowTitle
    property bool listFocused: false
    signal picked(int row)
    signal playRequested(int row)
    signal favoriteToggled(int row)

    // Kept by the list for reuse, undrawn, with the last channel it held: hidden from screen readers too.
    property bool parked: false
    visible: !parked
    ListView.onPooled: root.parked = true
    ListView.onReused: root.parked = false

    implicitHeight: 64
    Accessible.role: Accessible.ListItem
    Accessible.name: (root.number > 0 ? root.number + " " : "") + root.name
    Accessible.selected: root.selected
    Accessible.onPressAction: root.picked(root.index)

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        radius: Theme.listRowRadius
        color: root.selected ? Qt.alpha(Theme.colors.primary, 0.10)
                             : area.containsMouse ? Qt.alpha(Theme.colors.onSurface, 0.05) : "transparent"
        border.width: root.selected && root.listFocused ? 2 : 0
        border.color: Theme.colors.primary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.picked(root.index)
        onDoubleClicked: root.playRequested(root.index)
        onPressAndHold: root.playRequested(root.index)
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 16
        spacing: 12
        RemoteImage {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            address: root.logo
            cover: false
            fallbackIcon: "tv"
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            // Number, name and marks one after the other; only the name gives way when space runs out.
            Row {
                id: titleLine
                Layout.fillWidth: true
                spacing: 6
                Text {
                    id: numberText
                    visible: root.number > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.number
                    color: Theme.colors.muted
                    font.pixelSize: 12
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, Math.min(implicitWidth, titleLine.width - marks.width
                                                - (numberText.visible ? numberText.width : 0) - 2 * titleLine.spacing))
                    text: root.name
                    color: Theme.colors.onSurface
                    font.pixelSize: Theme.bodyMedium
                    font.weight: root.selected ? Font.DemiBold : Font.Normal
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Row {
                    id: marks
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Icon {
                        visible: root.archive
                        anchors.verticalCenter: parent.verticalCenter
                        name: "history"
                        size: 15
                        color: Theme.colors.primary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: OrbanixApp.strings.t("catch_up")
                        HoverHandler { id: archiveHover }
                        ToolTip.visible: archiveHover.hovered
                        ToolTip.delay: Theme.tooltipDelay
                        ToolTip.text: OrbanixApp.strings.t("catch_up")
                    }
                    Text {
                        visible: root.archive
                        anchors.verticalCenter: parent.verticalCenter
                        text: "· " + root.archiveDays + " " + OrbanixApp.strings.t("days")
                        color: Theme.colors.muted
                        font.pixelSize: 12
                    }
                    Icon {
                        visible: root.locked
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lock"
                        size: 14
                        color: Theme.colors.muted
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                visible: root.nowTitle.length > 0
                text: root.nowTitle
                color: Theme.colors.muted
                font.pixelSize: 12
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        IconButton {
            iconName: root.favorite ? "favorite" : "favorite_border"
            iconColor: root.favorite ? Theme.colors.primary : Theme.colors.muted
            tip: OrbanixApp.strings.t(root.favorite ? "remove_favorites" : "add_to_favorite")
            // The list is one Tab stop (arrows inside, Enter plays); the detail panel beside it has the
            // same actions for the keyboard.
            focusPolicy: Qt.NoFocus
            onClicked: root.favoriteToggled(root.index)
        }
        IconButton {
            iconName: "play_circle"
            tip: OrbanixApp.strings.t("play")
            focusPolicy: Qt.NoFocus
            onClicked: root.playRequested(root.index)
        }
    }
}
