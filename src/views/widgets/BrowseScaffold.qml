pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orbanix.Components
// The layout of the channels, movies and series sections: the category rail (248 wide), a divider, and a
// column of the filter bar, a divider and the content, which fills the rest (the scaffold's children).
// A locked category asked for on the rail goes to the section's controller, which asks for the parental
// PIN and selects it only once that succeeded.
Item {
    id: root
    required property CategoryListModel categories
    property string selectedCategory
    property string searchHint
    property var sortChoices: []
    property int currentSort: 0
    property string countLabel
    default property alias content: contentArea.data
    signal categorySelected(string categoryId)
    // A blocked category was asked for; its owner runs the unlock.
    signal unlockRequested(string categoryId)
    signal searchChanged(string text)
    signal sortSelected(int sort)

    RowLayout {
        anchors.fill: parent
        spacing: 0
        CategoryRail {
            Layout.preferredWidth: 248
            Layout.fillHeight: true
            categories: root.categories
            selectedCategory: root.selectedCategory
            onCategorySelected: id => root.categorySelected(id)
            onUnlockRequested: id => root.unlockRequested(id)
        }
        AppDivider {
            vertical: true
            Layout.fillHeight: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            FilterBar {
                Layout.fillWidth: true
                Layout.margins: 12
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                searchHint: root.searchHint
                sortChoices: root.sortChoices
                currentSort: root.currentSort
                countLabel: root.countLabel
                onSearchChanged: text => root.searchChanged(text)
                onSortSelected: sort => root.sortSelected(sort)
            }
            AppDivider { Layout.fillWidth: true }
            Item {
                id: contentArea
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
            }
        }
    }
}
