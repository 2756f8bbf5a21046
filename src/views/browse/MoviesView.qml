pragma ComponentBehavior: Bound
import QtQuick
import Orbanix.Components
import Orbanix.Browse
// The "Filmes" section: the category rail, the filter bar and the poster grid of the listed movies, or the
// empty state when nothing is listed. Arrow keys move through the grid and Enter opens the movie.
Item {
    id: root
    required property MoviesController controller

    BrowseScaffold {
        anchors.fill: parent
        categories: root.controller.categories
        selectedCategory: root.controller.category
        searchHint: OrbanixApp.strings.t("search_movies")
        sortChoices: root.controller.sortChoices
        currentSort: root.controller.sort
        countLabel: root.controller.countText
        onCategorySelected: id => root.controller.selectCategory(id)
        onUnlockRequested: id => root.controller.selectCategory(id)
        onSearchChanged: text => root.controller.query = text
        onSortSelected: sort => root.controller.sort = sort

        MovieSeriesGrid {
            objectName: "movieGrid"
            anchors.fill: parent
            visible: root.controller.posters.count > 0
            model: root.controller.posters
            accessibleName: OrbanixApp.strings.t("movies")
            onOpened: row => root.controller.open(row)
        }
        EmptyState {
            anchors.fill: parent
            visible: root.controller.posters.count === 0
            title: OrbanixApp.strings.t("no_movies")
            iconName: "movie_filter"
        }
    }
}
