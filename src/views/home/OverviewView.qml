pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Home
// The first section: continue watching, recent and favourite channels, the newest movies and series,
// each block only when it has something; an invitation to the live section when all are empty.
Item {
    id: root
    required property HomeController home
    signal navigate(int section)

    EmptyState {
        anchors.fill: parent
        visible: root.home.overviewEmpty
        title: OrbanixApp.strings.t("app_tagline")
        message: OrbanixApp.strings.t("no_channels")
        iconName: "play_circle"
        actionText: OrbanixApp.strings.t("live_tv")
        actionIcon: "live_tv"
        onAction: root.navigate(HomeController.Live)
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: !root.home.overviewEmpty
        contentHeight: blocks.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: blocks
            y: 20
            width: flick.width
            spacing: 10

            RowHeader {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 12
                visible: root.home.resume.count > 0
                title: OrbanixApp.strings.t("resume_to_watch")
            }
            ResumeRow {
                Layout.fillWidth: true
                Layout.bottomMargin: 14
                visible: root.home.resume.count > 0
                home: root.home
            }
            RowHeader {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 12
                visible: root.home.recentChannels.count > 0
                title: OrbanixApp.strings.t("recently_viewed")
            }
            ChannelRow {
                Layout.fillWidth: true
                Layout.bottomMargin: 14
                visible: root.home.recentChannels.count > 0
                home: root.home
                row: HomeController.Recent
            }
            RowHeader {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 12
                visible: root.home.favoriteChannels.count > 0
                title: OrbanixApp.strings.t("favorite_channels")
                hasAction: true
                onOpenAll: root.navigate(HomeController.Live)
            }
            ChannelRow {
                Layout.fillWidth: true
                Layout.bottomMargin: 14
                visible: root.home.favoriteChannels.count > 0
                home: root.home
                row: HomeController.Favorite
            }
            RowHeader {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 12
                visible: root.home.latestMovies.count > 0
                title: OrbanixApp.strings.t("last_added_movies")
                hasAction: true
                onOpenAll: root.navigate(HomeController.Movies)
            }
            PosterRow {
                Layout.fillWidth: true
                Layout.bottomMargin: 14
                visible: root.home.latestMovies.count > 0
                model: root.home.latestMovies
                onItemClicked: index => root.home.openMovie(index)
            }
            RowHeader {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 12
                visible: root.home.latestSeries.count > 0
                title: OrbanixApp.strings.t("last_added_series")
                hasAction: true
                onOpenAll: root.navigate(HomeController.Series)
            }
            PosterRow {
                Layout.fillWidth: true
                visible: root.home.latestSeries.count > 0
                model: root.home.latestSeries
                onItemClicked: index => root.home.openSeries(index)
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 28
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: root.home.footerText
                color: Theme.colors.muted
                opacity: 0.8
                font.pixelSize: 11
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
