pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
// The bar above a browsing section's content: a search field reporting every edit, a short count and,
// when there is a choice, the sort menu. `sortChoices` are the section controller's: each a sort (a
// ContentSort value) and the translation key of its label.
RowLayout {
    id: root
    property string searchHint
    property var sortChoices: []
    property int currentSort: 0
    property string countLabel
    signal searchChanged(string text)
    signal sortSelected(int sort)

    readonly property var currentChoice: root.sortChoices.find(choice => choice.sort === root.currentSort)

    spacing: 14

    AppTextField {
        id: field
        Layout.preferredWidth: 300
        placeholderText: root.searchHint
        leftPadding: 40
        topPadding: 10
        bottomPadding: 10
        font.pixelSize: 14
        onTextEdited: root.searchChanged(text)
        Icon {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 20
            color: Theme.colors.muted
        }
    }
    Text {
        text: root.countLabel
        color: Theme.colors.muted
        font.pixelSize: 12
    }
    Item { Layout.fillWidth: true }
    Button {
        id: sortButton
        visible: root.sortChoices.length >= 2
        flat: true
        hoverEnabled: true
        leftPadding: 12
        rightPadding: 14
        text: OrbanixApp.strings.t(root.currentChoice ? root.currentChoice.labelKey : "")
        contentItem: RowLayout {
            spacing: 8
            Icon { name: "sort"; size: 20; color: Theme.colors.primary }
            Text {
                text: sortButton.text
                color: Theme.colors.primary
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
        onClicked: menu.opened ? menu.close() : menu.open()
        Keys.onReturnPressed: sortButton.clicked()
        Keys.onEnterPressed: sortButton.clicked()
        FocusRing {
            target: sortButton
            cornerRadius: Theme.buttonRadius
            visible: sortButton.activeFocus && sortButton.focusReason !== Qt.MouseFocusReason
        }
        Menu {
            id: menu
            y: sortButton.height
            Repeater {
                model: root.sortChoices
                delegate: MenuItem {
                    id: entry
                    required property var modelData
                    text: OrbanixApp.strings.t(entry.modelData.labelKey)
                    leftPadding: 44
                    Icon {
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "check"
                        size: 18
                        color: Theme.colors.primary
                        opacity: entry.modelData.sort === root.currentSort ? 1 : 0
                    }
                    onTriggered: root.sortSelected(entry.modelData.sort)
                }
            }
        }
    }
}
