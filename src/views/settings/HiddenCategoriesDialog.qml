pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Settings

// The hidden categories dialog: shows the request of `dialog` (the settings controller's hidden
// categories dialog) and edits its working set. "save" ends it with the set; "cancel", Escape and a click
// outside end it with nothing. The list draws only the rows in view, so thousands of categories scroll
// freely.
Dialog {
    id: root
    required property QtObject dialog
    readonly property bool requested: root.dialog !== null && root.dialog.active

    objectName: "hiddenCategoriesDialog"
    // Popups take the window's colours explicitly: the overlay does not pass the root's Material theme on.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.colors.surfaceContainerHigh
    Material.foreground: Theme.colors.onSurface
    Material.accent: Theme.colors.primary
    Material.primary: Theme.colors.primary
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    title: OrbanixApp.strings.t("hide_category")

    onRequestedChanged: root.requested ? root.open() : root.close()
    Component.onCompleted: if (root.requested) root.open()
    onAboutToShow: {
        filterField.text = ""
        filterField.forceActiveFocus()
    }
    onClosed: if (root.requested) root.dialog.cancel()

    contentItem: Item {
        implicitWidth: 460
        implicitHeight: 460
        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            Text {
                Layout.fillWidth: true
                text: OrbanixApp.strings.t("select_categories_you_want_to_hide")
                color: Theme.colors.muted
                font.pixelSize: Theme.labelSmall + 1
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            AppTextField {
                id: filterField
                objectName: "categoryFilter"
                Layout.fillWidth: true
                leftPadding: 40
                placeholderText: OrbanixApp.strings.t("search_category")
                Accessible.name: placeholderText
                onTextEdited: root.dialog.filter = filterField.text
                // Down moves into the list.
                Keys.onDownPressed: list.forceActiveFocus()
                Icon {
                    name: "search"
                    color: Theme.colors.muted
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    text: OrbanixApp.strings.t("select_all")
                    flat: true
                    Accessible.name: text
                    onClicked: root.dialog.selectAll()
                }
                Button {
                    text: OrbanixApp.strings.t("deselect_all")
                    flat: true
                    Accessible.name: text
                    onClicked: root.dialog.deselectAll()
                }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "hiddenCounter"
                    text: root.requested ? root.dialog.hiddenCount + "/" + root.dialog.categoryCount : ""
                    color: Theme.colors.muted
                    font.pixelSize: Theme.bodyMedium
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            AppDivider { Layout.fillWidth: true }
            ListView {
                id: list
                objectName: "categoryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: root.dialog ? root.dialog.categories : null
                reuseItems: true
                keyNavigationEnabled: true
                ScrollBar.vertical: ScrollBar {}
                delegate: CheckDelegate {
                    id: row
                    required property int index
                    required property string name
                    required property int count
                    required property bool hidden
                    width: ListView.view.width
                    padding: 6
                    checked: row.hidden
                    highlighted: ListView.isCurrentItem && list.activeFocus
                    Accessible.name: row.name
                    contentItem: ColumnLayout {
                        spacing: 0
                        Text {
                            Layout.fillWidth: true
                            text: row.name
                            color: Theme.colors.onSurface
                            font.pixelSize: Theme.bodyMedium
                            elide: Text.ElideRight
                        }
                        Text {
                            visible: row.count >= 1
                            text: row.count
                            color: Theme.colors.muted
                            font.pixelSize: Theme.labelSmall
                        }
                    }
                    onToggled: {
                        root.dialog.setHidden(row.index, row.checked)
                        // The tick follows the working set again, also when this row is reused.
                        row.checked = Qt.binding(() => row.hidden)
                    }
                }
                Keys.onSpacePressed: if (list.currentIndex >= 0) root.dialog.setHidden(list.currentIndex, !list.currentItem.checked)
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            text: OrbanixApp.strings.t("cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
        }
        FilledButton {
            objectName: "saveHidden"
            text: OrbanixApp.strings.t("save")
            DialogButtonBox.buttonRole: DialogButtonBox.ApplyRole
            Accessible.name: text
            onClicked: root.dialog.save()
        }
    }
}
