pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Browse
// A movie's page: the backdrop fading into the page, the poster beside the title, rating and actions, then
// the plot and the detail lines once the provider's details are in. Escape, Backspace or the back button
// closes it.
FocusScope {
    id: root
    required property MovieDetailController controller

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
    Item {
        id: backdrop
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 320
        visible: root.controller.backdrop.length > 0
        RemoteImage {
            anchors.fill: parent
            address: root.controller.backdrop
            cover: true
            fallbackIcon: ""
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.alpha(Theme.colors.pageBackground, 0.4) }
                GradientStop { position: 1; color: Theme.colors.pageBackground }
            }
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 96
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        RowLayout {
            id: body
            width: Math.min(940, scroller.width - 48)
            x: (scroller.width - width) / 2
            y: 72
            spacing: 28

            Item {
                Layout.preferredWidth: 216
                Layout.preferredHeight: 324
                Layout.alignment: Qt.AlignTop
                RemoteImage {
                    anchors.fill: parent
                    address: root.controller.poster
                    cover: true
                    fallbackIcon: "movie"
                }
                // The corners are rounded by covering them in the page colour, which would frame the poster
                // where it stands over the backdrop: square corners there.
                RoundedCorners {
                    cornerRadius: 10
                    pageColor: root.controller.backdrop.length > 0 ? "transparent" : Theme.colors.pageBackground
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 14

                Text {
                    objectName: "movieDetailTitle"
                    Layout.fillWidth: true
                    text: root.controller.name
                    color: Theme.colors.onSurface
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                RowLayout {
                    visible: root.controller.rating > 0 || root.controller.watched
                    spacing: 6
                    Icon {
                        visible: root.controller.rating > 0
                        name: "star"
                        size: 20
                        color: "#FFC107"
                    }
                    Text {
                        visible: root.controller.rating > 0
                        text: root.controller.ratingText
                        color: Theme.colors.onSurface
                        font.pixelSize: Theme.titleMedium
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Icon {
                        visible: root.controller.watched
                        name: "check_circle"
                        size: 20
                        color: Theme.colors.primary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: OrbanixApp.strings.t("watched")
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 10
                    FilledButton {
                        id: resumeButton
                        visible: root.controller.resumable
                        text: root.controller.resumeText
                        iconName: "play_arrow"
                        focus: root.controller.resumable
                        onClicked: root.controller.resume()
                    }
                    // Filled in the neutral surface colour: the second choice beside "resume".
                    Button {
                        id: fromStart
                        visible: root.controller.resumable
                        text: OrbanixApp.strings.t("play_from_start")
                        hoverEnabled: true
                        leftPadding: Theme.buttonPaddingH
                        rightPadding: Theme.buttonPaddingH
                        topPadding: Theme.buttonPaddingV
                        bottomPadding: Theme.buttonPaddingV
                        font.pixelSize: Theme.buttonLabelSize
                        font.weight: Font.DemiBold
                        contentItem: RowLayout {
                            spacing: 8
                            Icon {
                                name: "replay"
                                size: 18
                                color: Theme.colors.onSurface
                            }
                            Text {
                                text: fromStart.text
                                font: fromStart.font
                                color: Theme.colors.onSurface
                            }
                        }
                        background: Rectangle {
                            implicitHeight: 48
                            radius: Theme.buttonRadius
                            color: fromStart.down ? Qt.darker(Theme.colors.surfaceContainerHighest, 1.1)
                                 : fromStart.hovered ? Qt.lighter(Theme.colors.surfaceContainerHighest, 1.08)
                                 : Theme.colors.surfaceContainerHighest
                        }
                        Keys.onReturnPressed: fromStart.clicked()
                        Keys.onEnterPressed: fromStart.clicked()
                        FocusRing {
                            target: fromStart
                            cornerRadius: Theme.buttonRadius
                            visible: fromStart.activeFocus && fromStart.focusReason !== Qt.MouseFocusReason
                        }
                        onClicked: root.controller.play()
                    }
                    FilledButton {
                        visible: !root.controller.resumable
                        text: OrbanixApp.strings.t("play")
                        iconName: "play_arrow"
                        focus: !root.controller.resumable
                        onClicked: root.controller.play()
                    }
                    OutlinedButton {
                        text: root.controller.favorite ? OrbanixApp.strings.t("remove_favorites")
                                                       : OrbanixApp.strings.t("add_to_favorite")
                        iconName: root.controller.favorite ? "favorite" : "favorite_border"
                        onClicked: root.controller.toggleFavorite()
                    }
                    OutlinedButton {
                        visible: root.controller.hasTrailer
                        text: OrbanixApp.strings.t("watch_trailer")
                        iconName: "smart_display"
                        onClicked: root.controller.openTrailer()
                    }
                }
                LoadingView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    visible: root.controller.loading
                    message: OrbanixApp.strings.t("loading")
                }
                Text {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    visible: !root.controller.loading && root.controller.plot.length > 0
                    text: root.controller.plot
                    color: Theme.colors.onSurface
                    font.pixelSize: Theme.bodyMedium + 1
                    lineHeight: 1.3
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Repeater {
                    model: root.controller.loading ? null : root.controller.details
                    delegate: RowLayout {
                        id: line
                        required property string label
                        required property string value
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            Layout.preferredWidth: 108
                            Layout.alignment: Qt.AlignTop
                            text: line.label
                            color: Theme.colors.muted
                            font.pixelSize: 12
                        }
                        Text {
                            Layout.fillWidth: true
                            text: line.value
                            color: Theme.colors.onSurface
                            font.pixelSize: Theme.bodyMedium
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: line.label + ": " + line.value
                        }
                    }
                }
            }
        }
    }

    IconButton {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 12
        iconName: "arrow_back"
        tip: OrbanixApp.strings.t("back")
        onClicked: OrbanixApp.navigator.pop()
    }
}
