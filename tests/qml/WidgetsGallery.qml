pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Shell
import Orbanix.Home
// The shared browsing components together, for the screens test: the browse layout around a poster
// grid, a strip of posters, and the placeholders and brand marks.
Rectangle {
    id: root
    required property CategoryListModel categories
    required property PosterModel posters
    required property var sortChoices
    color: Theme.colors.pageBackground

    Item {
        anchors.fill: parent
        BrowseScaffold {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: side.left
            categories: root.categories
            selectedCategory: "10"
            searchHint: OrbanixApp.strings.t("search")
            sortChoices: root.sortChoices
            currentSort: 4
            countLabel: "24"
            PosterGrid {
                anchors.fill: parent
                model: root.posters
            }
        }
        ColumnLayout {
            id: side
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 300
            spacing: 0
            RowLayout {
                Layout.margins: 20
                spacing: 16
                OrbanixMark { size: 34 }
                OrbanixMark { size: 26; fullLogo: true }
            }
            OrbanixColorStrip { Layout.leftMargin: 20 }
            RowHeader {
                Layout.fillWidth: true
                Layout.margins: 20
                title: OrbanixApp.strings.t("last_added_movies")
                hasAction: true
            }
            LoadingView {
                Layout.fillWidth: true
                Layout.preferredHeight: 90
                message: OrbanixApp.strings.t("loading")
            }
            ErrorView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                error: "Servidor indisponível"
            }
        }
    }
}
