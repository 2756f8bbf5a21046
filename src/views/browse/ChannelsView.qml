pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Browse
// The "TV ao vivo" section: the category rail, the filter bar and the channel list beside the detail
// panel of the selected channel, or the empty state when nothing is listed.
Item {
    id: root
    required property ChannelsController controller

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

        RowLayout {
            anchors.fill: parent
            spacing: 0
            visible: root.controller.channels.count > 0
            ChannelList {
                Layout.fillWidth: true
                Layout.fillHeight: true
                controller: root.controller
            }
            AppDivider {
                vertical: true
                Layout.fillHeight: true
            }
            ChannelDetail {
                Layout.preferredWidth: 340
                Layout.fillHeight: true
                controller: root.controller
            }
        }
        EmptyState {
            anchors.fill: parent
            visible: root.controller.channels.count === 0
            title: OrbanixApp.strings.t("no_channels")
            iconName: "tv_off"
        }
    }
}
