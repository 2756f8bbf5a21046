pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
// The category list of a browsing section with its own search field. `categories` is the section's
// CategoryListModel (its `filter` is this rail's filter text, so it survives a change of section). A tap
// on a locked row (its category looks adult while adult content is blocked) asks the owner to unlock
// instead of selecting; the owner selects after a successful unlock.
Item {
    id: root
    required property CategoryListModel categories
    property string selectedCategory
    signal categorySelected(string categoryId)
    signal unlockRequested(string categoryId)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppTextField {
            id: search
            Layout.fillWidth: true
            Layout.margins: 12
            placeholderText: OrbanixApp.strings.t("search_category")
            text: root.categories.filter
            leftPadding: 40
            rightPadding: clear.visible ? 40 : Theme.inputPaddingH
            topPadding: 10
            bottomPadding: 10
            font.pixelSize: 14
            onTextEdited: root.categories.filter = text
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 20
                color: Theme.colors.muted
            }
            IconButton {
                id: clear
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: search.text.length > 0
                width: 36
                height: 36
                iconName: "close"
                iconSize: 18
                iconColor: Theme.colors.muted
                tip: OrbanixApp.strings.t("clear")
                onClicked: {
                    search.clear()
                    root.categories.filter = ""
                }
            }
        }

        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.categories
            // One stop of the Tab chain: the arrows move through the rows, Enter or Space picks one.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            Accessible.role: Accessible.List
            Accessible.name: OrbanixApp.strings.t("categories")
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            leftMargin: 8
            rightMargin: 8
            bottomMargin: 8
            delegate: ItemDelegate {
                id: row
                required property string categoryId
                required property string name
                required property int itemCount
                required property string iconName
                required property bool locked
                readonly property bool selected: row.categoryId === root.selectedCategory
                width: ListView.view.width - 16
                height: 40
                text: row.name
                Accessible.role: Accessible.ListItem
                // The lock icon, said in words.
                Accessible.name: row.locked ? row.name + ", " + OrbanixApp.strings.t("adult_locked") : row.name
                Accessible.selected: row.selected
                leftPadding: 12
                rightPadding: 12
                background: Rectangle {
                    radius: Theme.listRowRadius
                    color: row.selected ? Qt.alpha(Theme.colors.primary, 0.12)
                         : row.hovered ? Qt.alpha(Theme.colors.onSurface, 0.05) : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 10
                    Icon {
                        visible: row.locked || row.iconName.length > 0
                        name: row.locked ? "lock" : row.iconName
                        size: 18
                        color: row.locked ? Theme.colors.error
                             : row.selected ? Theme.colors.primary : Theme.colors.muted
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.name
                        elide: Text.ElideRight
                        color: row.selected ? Theme.colors.primary : Theme.colors.onSurface
                        font.pixelSize: 14
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                    }
                    Text {
                        visible: row.itemCount >= 1
                        text: row.itemCount
                        color: Theme.colors.muted
                        font.pixelSize: 11
                    }
                }
                // Enter picks a row as Space does.
                Keys.onReturnPressed: row.clicked()
                Keys.onEnterPressed: row.clicked()
                FocusRing {
                    target: row
                    cornerRadius: Theme.listRowRadius
                    radiusOffset: 2
                    anchors.margins: -2
                    visible: row.activeFocus && row.focusReason !== Qt.MouseFocusReason
                }
                onClicked: row.locked ? root.unlockRequested(row.categoryId) : root.categorySelected(row.categoryId)
            }
        }
    }
}
