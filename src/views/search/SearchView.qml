pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Search
// The "Buscar" section: the query field with its clear button and the global switch, a divider, then the
// prompt, "searching", "no results" or the hits grouped by section. The field takes the keyboard when the
// section is shown; Up/Down move through the hits and Enter opens the one marked.
Item {
    id: root
    required property SearchController controller

    // Puts the keyboard in the query field (on arrival, and from the window's search shortcut).
    function focusQuery() {
        field.forceActiveFocus()
        field.selectAll()
    }

    // Only while no page lies over the home: a section made or shown under an open page (the player of a
    // hit of another playlist) must leave that page the keyboard.
    onVisibleChanged: if (visible && OrbanixApp.navigator.depth === 0) focusQuery()
    Component.onCompleted: if (visible && OrbanixApp.navigator.depth === 0) focusQuery()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 16
            AppTextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                leftPadding: 44
                rightPadding: clearButton.visible ? 48 : Theme.inputPaddingH
                placeholderText: OrbanixApp.strings.t("search_by_title")
                // The results follow the state holder; the field shows its text when the section is made again.
                text: root.controller.query
                onTextEdited: root.controller.setQuery(text)
                Keys.onDownPressed: {
                    root.controller.moveCurrent(list.currentIndex < 0 ? 0 : 1)
                    list.positionViewAtIndex(root.controller.currentRow, ListView.Contain)
                }
                Keys.onUpPressed: {
                    root.controller.moveCurrent(-1)
                    list.positionViewAtIndex(root.controller.currentRow, ListView.Contain)
                }
                Keys.onReturnPressed: root.controller.openCurrent()
                Keys.onEnterPressed: root.controller.openCurrent()
                Keys.onEscapePressed: event => {
                    if (text.length > 0) {
                        root.controller.clear()
                        text = ""
                    } else {
                        event.accepted = false
                    }
                }
                Icon {
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    color: Theme.colors.muted
                }
                IconButton {
                    id: clearButton
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.controller.query.length > 0
                    iconName: "close"
                    iconSize: 18
                    tip: OrbanixApp.strings.t("clear")
                    focusPolicy: Qt.TabFocus
                    onClicked: {
                        field.text = ""
                        root.controller.clear()
                        field.forceActiveFocus()
                    }
                }
            }
            Switch {
                id: globalSwitch
                objectName: "globalSwitch"
                text: OrbanixApp.strings.t("global_search")
                checked: root.controller.global
                onToggled: root.controller.setGlobal(checked)
                Accessible.name: text
                Accessible.description: OrbanixApp.strings.t("global_search_description")
                ToolTip.visible: hovered
                ToolTip.delay: Theme.tooltipDelay
                ToolTip.text: OrbanixApp.strings.t("global_search_description")
            }
        }

        AppDivider { Layout.fillWidth: true }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyState {
                anchors.fill: parent
                visible: root.controller.body === SearchController.Prompt
                title: OrbanixApp.strings.t("search_by_title")
                message: OrbanixApp.strings.t("global_search_description")
                iconName: "search"
            }
            LoadingView {
                anchors.fill: parent
                visible: root.controller.body === SearchController.Searching
                message: OrbanixApp.strings.t("searching")
            }
            EmptyState {
                anchors.fill: parent
                visible: root.controller.body === SearchController.NoResults
                title: OrbanixApp.strings.t("no_results")
                iconName: "search_off"
            }
            // Other playlists are still being read while the first hits show.
            ProgressBar {
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                visible: root.controller.body === SearchController.Results && root.controller.searching
                indeterminate: true
            }
            ListView {
                id: list
                objectName: "searchResults"
                anchors.fill: parent
                anchors.topMargin: 8
                visible: root.controller.body === SearchController.Results
                clip: true
                model: root.controller.rows
                currentIndex: root.controller.currentRow
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: OrbanixApp.strings.t("search")
                delegate: SearchResultRow {
                    width: ListView.view.width
                    current: ListView.isCurrentItem
                    onActivated: row => root.controller.open(row)
                }
            }
            // A result row reached with Tab scrolls into view.
            FocusFollower {
                flickable: list
            }
        }
    }
}
