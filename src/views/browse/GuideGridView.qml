pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Browse
// The "Guia de TV" section: the category rail and filter bar of the channels view around a grid with the
// listed channels down the side and time across in half-hour slots, a line at now, and each programme a
// cell as long as it lasts. Only the rows and cells on screen exist; the controller says which. One Tab
// stop: arrows move programme to programme, Page Up/Down a screen, Home back to now, Enter chooses;
// a click chooses too, the wheel scrolls the channels (with Shift, the time).
Item {
    id: root
    required property GuideGridController controller

    readonly property int rowHeight: 64
    readonly property int headerWidth: 220
    readonly property int timeHeight: 36
    readonly property real slotWidth: 220
    readonly property real pixelsPerSecond: root.slotWidth / root.controller.slotSeconds

    BrowseScaffold {
        anchors.fill: parent
        categories: root.controller.categories
        selectedCategory: root.controller.category
        searchHint: OrbanixApp.strings.t("search_channels")
        sortChoices: root.controller.sortChoices
        currentSort: root.controller.sort
        countLabel: root.controller.countText
        onCategorySelected: id => root.controller.selectCategory(id)
        onUnlockRequested: id => root.controller.selectCategory(id)
        onSearchChanged: text => root.controller.query = text
        onSortSelected: sort => root.controller.sort = sort

        FocusScope {
            id: grid
            objectName: "guideGrid"
            anchors.fill: parent
            visible: root.controller.rows.count > 0
            focus: true
            activeFocusOnTab: true
            Accessible.role: Accessible.Table
            Accessible.name: OrbanixApp.strings.t("guide_grid")

            // Brings the focused cell into sight: its row whole, and its time when none of it shows.
            function showFocus() {
                const y = root.controller.focusRow * root.rowHeight
                if (y < flick.contentY)
                    flick.contentY = y
                else if (y + root.rowHeight > flick.contentY + flick.height)
                    flick.contentY = Math.min(y + root.rowHeight - flick.height,
                                              Math.max(0, flick.contentHeight - flick.height))
                // A cell that fits is shown whole with a little of what comes before it; a longer one
                // from its start unless a good part of it shows already.
                const x = root.controller.focusStart * root.pixelsPerSecond
                const w = root.controller.focusLength * root.pixelsPerSecond
                const left = flick.contentX
                const right = flick.contentX + flick.width
                const margin = root.slotWidth / 4
                let to = left
                if (w + margin <= flick.width) {
                    if (x < left)
                        to = x - margin
                    else if (x + w > right)
                        to = x + w - flick.width + margin
                } else if (Math.min(x + w, right) - Math.max(x, left) < flick.width / 3) {
                    to = x - margin
                }
                if (to !== left)
                    flick.contentX = Math.max(0, Math.min(to, flick.contentWidth - flick.width))
            }
            function showNow() {
                flick.contentX = Math.max(0, Math.min(root.controller.nowOffset * root.pixelsPerSecond
                                                      - flick.width / 4, flick.contentWidth - flick.width))
                showFocus()
            }
            function reportViewport() {
                rowHeaders.contentY = flick.contentY
                root.controller.setViewport(Math.floor(flick.contentY / root.rowHeight),
                                            Math.ceil(flick.height / root.rowHeight) + 1,
                                            flick.contentX / root.pixelsPerSecond,
                                            (flick.contentX + flick.width) / root.pixelsPerSecond)
            }
            Connections {
                target: root.controller
                function onFocusMovedByKey() { grid.showFocus() }
                function onNowRequested() { grid.showNow() }
                function onSpanChanged() { grid.reportViewport() }
            }
            Component.onCompleted: Qt.callLater(grid.showNow)

            Keys.onPressed: event => {
                if (root.controller.detailOpen) {
                    if (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace || event.key === Qt.Key_Return
                            || event.key === Qt.Key_Enter) {
                        root.controller.closeDetail()
                        event.accepted = true
                    }
                    return
                }
                switch (event.key) {
                case Qt.Key_Left: root.controller.moveLeft(); break
                case Qt.Key_Right: root.controller.moveRight(); break
                case Qt.Key_Up: root.controller.moveUp(); break
                case Qt.Key_Down: root.controller.moveDown(); break
                case Qt.Key_PageUp: root.controller.pageUp(); break
                case Qt.Key_PageDown: root.controller.pageDown(); break
                case Qt.Key_Home: root.controller.jumpToNow(); break
                case Qt.Key_Return:
                case Qt.Key_Enter: root.controller.activate(); break
                default: return
                }
                event.accepted = true
            }

            // The day of the time on screen, above the row headers.
            Rectangle {
                id: corner
                width: root.headerWidth
                height: root.timeHeight
                color: Theme.colors.pageBackground
                z: 3
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    // Read again whenever the labels change (the clock format, the span).
                    text: root.controller.labelsRevision >= 0
                          ? root.controller.dayLabel((flick.contentX + flick.width / 4) / root.pixelsPerSecond) : ""
                    color: Theme.colors.onSurface
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                BusyIndicator {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    running: root.controller.guideLoading
                    visible: running
                    Accessible.name: OrbanixApp.strings.t("guide_loading")
                }
            }

            // Half-hour labels of the time on screen, following the grid's scroll: only those on screen
            // exist, each showing the slot under it.
            Item {
                id: timeHeader
                x: root.headerWidth
                width: parent.width - root.headerWidth
                height: root.timeHeight
                clip: true
                readonly property int firstSlot: Math.floor(flick.contentX / root.slotWidth)
                Repeater {
                    model: Math.min(Math.ceil(timeHeader.width / root.slotWidth) + 1,
                                    Math.max(0, root.controller.slotCount - timeHeader.firstSlot))
                    delegate: Item {
                        id: slotLabel
                        required property int index
                        readonly property int slot: timeHeader.firstSlot + slotLabel.index
                        x: slotLabel.slot * root.slotWidth - flick.contentX
                        width: root.slotWidth
                        height: root.timeHeight
                        Rectangle {
                            width: 1
                            height: 10
                            anchors.bottom: parent.bottom
                            color: Theme.colors.outline
                        }
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            // Read again whenever the labels change (the clock format, the span).
                            text: root.controller.labelsRevision >= 0 ? root.controller.slotLabel(slotLabel.slot) : ""
                            color: Theme.colors.muted
                            font.pixelSize: 12
                        }
                    }
                }
                Rectangle {
                    x: root.controller.nowOffset * root.pixelsPerSecond - flick.contentX - width / 2
                    anchors.bottom: parent.bottom
                    width: 10
                    height: 10
                    radius: 5
                    color: Theme.colors.error
                }
            }

            // Logo, number and name of each channel, following the grid's rows.
            ListView {
                id: rowHeaders
                y: root.timeHeight
                width: root.headerWidth
                height: parent.height - root.timeHeight
                interactive: false
                clip: true
                reuseItems: true
                model: root.controller.rows
                // Follows the grid (set from it: a list may move itself when its rows change).
                onContentYChanged: if (contentY !== flick.contentY) contentY = flick.contentY
                delegate: Item {
                    id: header
                    required property int index
                    required property string name
                    required property string logo
                    required property int number
                    width: root.headerWidth
                    height: root.rowHeight
                    Rectangle {
                        anchors.fill: parent
                        anchors.bottomMargin: 1
                        color: header.index === root.controller.focusRow ? Qt.alpha(Theme.colors.primary, 0.08)
                                                                         : "transparent"
                    }
                    RemoteImage {
                        id: logo
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 36
                        height: 36
                        address: header.logo
                        cover: false
                        fallbackIcon: "tv"
                    }
                    Text {
                        id: numberText
                        anchors.left: logo.right
                        anchors.leftMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: header.number > 0 ? header.number : ""
                        color: Theme.colors.muted
                        font.pixelSize: 12
                    }
                    Text {
                        anchors.left: numberText.right
                        anchors.leftMargin: header.number > 0 ? 10 : 0
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: header.name
                        color: Theme.colors.onSurface
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    AppDivider {
                        anchors.bottom: parent.bottom
                        width: parent.width
                    }
                }
            }

            Flickable {
                id: flick
                objectName: "guideFlick"
                x: root.headerWidth
                y: root.timeHeight
                width: parent.width - root.headerWidth
                height: parent.height - root.timeHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: root.controller.spanSeconds * root.pixelsPerSecond
                contentHeight: root.controller.rows.count * root.rowHeight
                onContentXChanged: grid.reportViewport()
                onContentYChanged: grid.reportViewport()
                onWidthChanged: grid.reportViewport()
                onHeightChanged: grid.reportViewport()
                ScrollBar.vertical: ScrollBar {}
                ScrollBar.horizontal: ScrollBar {}

                Repeater {
                    model: root.controller.cells
                    delegate: Rectangle {
                        id: cell
                        required property int index
                        required property int row
                        required property real start
                        required property real length
                        required property string title
                        required property string time
                        required property string accessibleName
                        required property int phase
                        required property bool replay
                        required property bool focused
                        required property bool noGuide
                        x: cell.start * root.pixelsPerSecond + 1
                        y: cell.row * root.rowHeight + 2
                        width: Math.max(2, cell.length * root.pixelsPerSecond - 2)
                        height: root.rowHeight - 4
                        radius: 6
                        focus: cell.focused
                        color: cell.phase === GuideCellsModel.Live && !cell.noGuide
                               ? Qt.alpha(Theme.colors.primary, 0.16)
                               : cell.phase === GuideCellsModel.Past ? Qt.alpha(Theme.colors.onSurface, 0.04)
                                                                     : Theme.colors.surfaceContainerHigh
                        border.width: cell.focused ? 2 : 0
                        border.color: Theme.colors.primary
                        Accessible.role: Accessible.Cell
                        Accessible.name: cell.accessibleName
                        Accessible.focusable: true
                        Accessible.focused: cell.activeFocus
                        Accessible.onPressAction: area.clicked(null)

                        // The text stays at the left edge of the screen while the cell starts before it. Plain
                        // anchors, no layouts: a scroll repaints dozens of cells in one frame.
                        Item {
                            readonly property real shownFrom: Math.max(0, flick.contentX - cell.x)
                            readonly property real shownTo: Math.min(cell.width, flick.contentX + flick.width - cell.x)
                            x: shownFrom + 10
                            width: Math.max(0, shownTo - shownFrom - 20)
                            height: parent.height
                            clip: true
                            Icon {
                                id: replayMark
                                y: 10
                                visible: cell.replay
                                name: "history"
                                size: 14
                                color: Theme.colors.primary
                            }
                            Text {
                                x: cell.replay ? replayMark.width + 4 : 0
                                y: 8
                                width: parent.width - x
                                text: cell.title
                                color: cell.phase === GuideCellsModel.Past && !cell.noGuide
                                       ? Theme.colors.muted : Theme.colors.onSurface
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            Text {
                                y: 32
                                width: parent.width
                                text: cell.time
                                visible: cell.time.length > 0
                                color: Theme.colors.muted
                                font.pixelSize: 11
                                elide: Text.ElideRight
                            }
                        }
                        MouseArea {
                            id: area
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                grid.forceActiveFocus()
                                root.controller.focusSlot(cell.index)
                                root.controller.activate()
                            }
                        }
                    }
                }

                Rectangle {
                    objectName: "guideNowLine"
                    x: root.controller.nowOffset * root.pixelsPerSecond - 1
                    y: flick.contentY
                    width: 2
                    height: flick.height
                    color: Theme.colors.error
                    z: 2
                }
            }

            // The wheel scrolls the channels, with Shift the time; a sideways wheel scrolls the time too.
            MouseArea {
                anchors.fill: flick
                acceptedButtons: Qt.NoButton
                onWheel: wheel => {
                    const sideways = (wheel.modifiers & Qt.ShiftModifier) || wheel.angleDelta.x !== 0
                    const delta = wheel.angleDelta.x !== 0 ? wheel.angleDelta.x : wheel.angleDelta.y
                    if (sideways) {
                        flick.contentX = Math.max(0, Math.min(flick.contentX - delta / 120 * root.slotWidth,
                                                              flick.contentWidth - flick.width))
                    } else {
                        flick.contentY = Math.max(0, Math.min(flick.contentY - delta / 120 * root.rowHeight * 3,
                                                              Math.max(0, flick.contentHeight - flick.height)))
                    }
                    wheel.accepted = true
                }
            }

            // A programme ahead (or past without archive): its details until closed.
            Rectangle {
                id: detail
                objectName: "guideDetail"
                visible: root.controller.detailOpen
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                width: Math.min(420, parent.width - 32)
                height: detailColumn.implicitHeight + 32
                radius: Theme.cardRadius
                color: Theme.colors.surfaceContainerHighest
                border.width: 1
                border.color: Theme.colors.outline
                z: 5
                Accessible.role: Accessible.Dialog
                Accessible.name: root.controller.detailTitle
                ColumnLayout {
                    id: detailColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        text: root.controller.detailTitle
                        color: Theme.colors.onSurface
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: root.controller.detailChannel + " · " + root.controller.detailWhen
                        color: Theme.colors.muted
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.maximumHeight: 160
                        text: root.controller.detailDescription
                        visible: text.length > 0
                        color: Theme.colors.onSurface
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    OutlinedButton {
                        Layout.alignment: Qt.AlignRight
                        text: OrbanixApp.strings.t("guide_close")
                        onClicked: {
                            root.controller.closeDetail()
                            grid.forceActiveFocus()
                        }
                    }
                }
            }
        }
        EmptyState {
            anchors.fill: parent
            visible: root.controller.rows.count === 0
            title: OrbanixApp.strings.t("no_channels")
            iconName: "tv_off"
        }
    }
}
