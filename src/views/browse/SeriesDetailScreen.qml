pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Browse
// A series' page: the title bar with the favourite button; while loading a spinner, after a failure the
// error with a retry; otherwise the information panel beside the season selector and the chosen season's
// episodes. It opens on the season of the episode to continue, scrolled to that episode. Escape,
// Backspace or the back button closes it.
FocusScope {
    id: root
    required property SeriesDetailController controller

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Backspace) {
            event.accepted = true
            OrbanixApp.navigator.pop()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.pageBackground
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 8
            IconButton {
                iconName: "arrow_back"
                tip: OrbanixApp.strings.t("back")
                onClicked: OrbanixApp.navigator.pop()
            }
            Text {
                objectName: "seriesDetailTitle"
                Layout.fillWidth: true
                text: root.controller.name
                color: Theme.colors.onSurface
                font.pixelSize: Theme.titleLarge
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                iconName: root.controller.favorite ? "favorite" : "favorite_border"
                iconColor: root.controller.favorite ? Theme.colors.primary : Theme.colors.onSurface
                tip: root.controller.favorite ? OrbanixApp.strings.t("remove_favorites")
                                              : OrbanixApp.strings.t("add_to_favorite")
                onClicked: root.controller.toggleFavorite()
            }
        }
        AppDivider { Layout.fillWidth: true }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            LoadingView {
                anchors.fill: parent
                visible: root.controller.loading
                message: OrbanixApp.strings.t("loading")
            }
            ErrorView {
                id: failure
                anchors.fill: parent
                visible: !root.controller.loading && root.controller.error.length > 0
                error: root.controller.error
                onRetry: root.controller.retry()
            }
            EmptyState {
                anchors.fill: parent
                visible: !root.controller.loading && root.controller.error.length === 0 && !root.controller.hasSeasons
                title: OrbanixApp.strings.t("no_seasons")
                iconName: "layers"
            }
            RowLayout {
                anchors.fill: parent
                spacing: 0
                visible: !root.controller.loading && root.controller.error.length === 0 && root.controller.hasSeasons
                Flickable {
                    id: panel
                    Layout.preferredWidth: 300
                    Layout.fillHeight: true
                    contentWidth: width
                    contentHeight: info.implicitHeight + 32
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    ScrollBar.vertical: ScrollBar {}
                    ColumnLayout {
                        id: info
                        x: 16
                        y: 16
                        width: panel.width - 32
                        spacing: 12
                        Item {
                            Layout.fillWidth: true
                            Layout.preferredHeight: width * 3 / 2
                            RemoteImage {
                                anchors.fill: parent
                                address: root.controller.cover
                                cover: true
                                fallbackIcon: "video_library"
                            }
                            RoundedCorners { cornerRadius: 10 }
                        }
                        RowLayout {
                            visible: root.controller.ratingShown
                            spacing: 6
                            Icon {
                                name: "star"
                                size: 18
                                color: "#FFC107"
                            }
                            Text {
                                text: root.controller.ratingText
                                color: Theme.colors.onSurface
                                font.pixelSize: Theme.bodyMedium
                                font.weight: Font.DemiBold
                            }
                            Text {
                                Layout.fillWidth: true
                                text: root.controller.countsText
                                color: Theme.colors.muted
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                Accessible.role: Accessible.StaticText
                                Accessible.name: root.controller.ratingText + ", " + text
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: root.controller.plot.length > 0
                            text: root.controller.plot
                            color: Theme.colors.onSurface
                            font.pixelSize: Theme.bodyMedium
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Repeater {
                            model: root.controller.info
                            delegate: ColumnLayout {
                                id: block
                                required property string label
                                required property string value
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    text: block.label
                                    color: Theme.colors.muted
                                    font.pixelSize: 12
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: block.value
                                    color: Theme.colors.onSurface
                                    font.pixelSize: Theme.bodyMedium
                                    wrapMode: Text.Wrap
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: block.label + ": " + block.value
                                }
                            }
                        }
                    }
                }
                AppDivider {
                    vertical: true
                    Layout.fillHeight: true
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0
                    SeriesSeasonSelector {
                        Layout.fillWidth: true
                        Layout.margins: 12
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        controller: root.controller
                    }
                    AppDivider { Layout.fillWidth: true }
                    ListView {
                        id: episodes
                        objectName: "episodeList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        focus: true
                        activeFocusOnTab: true
                        model: root.controller.episodes
                        boundsBehavior: Flickable.StopAtBounds
                        keyNavigationEnabled: true
                        Accessible.role: Accessible.List
                        Accessible.name: OrbanixApp.strings.t("episodes")
                        ScrollBar.vertical: ScrollBar {}
                        Keys.onReturnPressed: root.controller.play(episodes.currentIndex)
                        Keys.onEnterPressed: root.controller.play(episodes.currentIndex)
                        Keys.onSpacePressed: root.controller.play(episodes.currentIndex)
                        // The list is one stop of the Tab chain; the arrows move through its rows.
                        delegate: SeriesEpisodeRow {
                            width: ListView.view.width
                            activeFocusOnTab: false
                            current: ListView.isCurrentItem && episodes.activeFocus
                            onClicked: {
                                episodes.currentIndex = index
                                root.controller.play(index)
                            }
                        }
                        Connections {
                            target: root.controller
                            // The focus goes where the load left something to act on: the retry button
                            // after a failure, the episodes after a success. Only while this page has it.
                            function onLoadChanged() {
                                if (!root.activeFocus || root.controller.loading)
                                    return
                                if (root.controller.error.length > 0)
                                    failure.forceActiveFocus()
                                else if (root.controller.hasSeasons)
                                    episodes.forceActiveFocus()
                            }
                            function onSeasonChanged() {
                                episodes.currentIndex = 0
                                episodes.positionViewAtBeginning()
                            }
                            function onLoaded() {
                                Qt.callLater(episodes.showResume)
                            }
                        }
                        // Details read from disk may be in before this page is made, and then no
                        // load signal comes.
                        Component.onCompleted: {
                            if (!root.controller.loading)
                                Qt.callLater(episodes.showResume)
                        }
                        function showResume() {
                            const row = root.controller.resumeRow
                            if (row < 0)
                                return
                            episodes.currentIndex = row
                            episodes.positionViewAtIndex(row, ListView.Center)
                        }
                    }
                }
            }
        }
    }
}
