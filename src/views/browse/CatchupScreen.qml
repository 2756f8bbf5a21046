pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Browse
// A channel's archive: the days on the left (today first), the chosen day's programmes on the right.
// Escape, Backspace or the back button closes the page, as the other pages do.
FocusScope {
    id: root
    required property CatchupController controller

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
            Layout.margins: 12
            spacing: 12
            IconButton {
                iconName: "arrow_back"
                tip: OrbanixApp.strings.t("back")
                onClicked: OrbanixApp.navigator.pop()
            }
            ColumnLayout {
                spacing: 2
                Text {
                    text: root.controller.title
                    color: Theme.colors.onSurface
                    font.pixelSize: Theme.titleLarge
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: root.controller.subtitle
                    color: Theme.colors.muted
                    font.pixelSize: 13
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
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
            EmptyState {
                anchors.fill: parent
                visible: !root.controller.loading && root.controller.days.count === 0
                title: OrbanixApp.strings.t("no_catchup_available")
                iconName: "history_toggle_off"
            }
            RowLayout {
                anchors.fill: parent
                spacing: 0
                visible: !root.controller.loading && root.controller.days.count > 0
                ListView {
                    id: days
                    Layout.preferredWidth: 200
                    Layout.fillHeight: true
                    clip: true
                    focus: true
                    activeFocusOnTab: true
                    model: root.controller.days
                    currentIndex: root.controller.selectedDay
                    boundsBehavior: Flickable.StopAtBounds
                    Accessible.role: Accessible.List
                    Accessible.name: root.controller.title
                    Keys.onUpPressed: root.controller.selectDay(Math.max(0, days.currentIndex - 1))
                    Keys.onDownPressed: root.controller.selectDay(Math.min(days.count - 1, days.currentIndex + 1))
                    Keys.onRightPressed: programmes.forceActiveFocus()
                    delegate: Rectangle {
                        id: day
                        required property int index
                        required property string label
                        required property int count
                        readonly property bool chosen: day.index === root.controller.selectedDay
                        width: ListView.view.width
                        height: 52
                        color: day.chosen ? Qt.alpha(Theme.colors.primary, 0.12)
                                          : dayArea.containsMouse ? Qt.alpha(Theme.colors.onSurface, 0.05) : "transparent"
                        border.width: day.chosen && days.activeFocus ? 2 : 0
                        border.color: Theme.colors.primary
                        Accessible.role: Accessible.ListItem
                        Accessible.name: day.label + ", " + day.count
                        Accessible.selected: day.chosen
                        Accessible.onPressAction: root.controller.selectDay(day.index)
                        MouseArea {
                            id: dayArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                days.forceActiveFocus()
                                root.controller.selectDay(day.index)
                            }
                        }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 16
                            anchors.rightMargin: 16
                            Text {
                                Layout.fillWidth: true
                                text: day.label
                                color: day.chosen ? Theme.colors.primary : Theme.colors.onSurface
                                font.pixelSize: Theme.bodyMedium
                                font.weight: day.chosen ? Font.DemiBold : Font.Normal
                            }
                            Text {
                                text: day.count
                                color: Theme.colors.muted
                                font.pixelSize: 12
                            }
                        }
                    }
                }
                AppDivider {
                    vertical: true
                    Layout.fillHeight: true
                }
                ListView {
                    id: programmes
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    activeFocusOnTab: true
                    model: root.controller.programmes
                    boundsBehavior: Flickable.StopAtBounds
                    Accessible.role: Accessible.List
                    Accessible.name: root.controller.subtitle
                    ScrollBar.vertical: ScrollBar {}
                    Keys.onLeftPressed: days.forceActiveFocus()
                    Keys.onReturnPressed: root.controller.play(programmes.currentIndex)
                    Keys.onEnterPressed: root.controller.play(programmes.currentIndex)
                    Connections {
                        target: root.controller
                        function onSelectedDayChanged() { programmes.currentIndex = 0; programmes.positionViewAtBeginning() }
                    }
                    delegate: Item {
                        id: programme
                        required property int index
                        required property string time
                        required property string duration
                        required property string title
                        required property string description
                        width: ListView.view.width
                        height: body.implicitHeight + 24
                        Accessible.role: Accessible.Button
                        Accessible.name: programme.time + " " + programme.title
                        Accessible.onPressAction: root.controller.play(programme.index)
                        Rectangle {
                            anchors.fill: parent
                            color: programmeArea.containsMouse ? Qt.alpha(Theme.colors.onSurface, 0.05) : "transparent"
                            border.width: programmes.activeFocus && programmes.currentIndex === programme.index ? 2 : 0
                            border.color: Theme.colors.primary
                        }
                        MouseArea {
                            id: programmeArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.controller.play(programme.index)
                        }
                        RowLayout {
                            id: body
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: 20
                            anchors.rightMargin: 20
                            spacing: 16
                            ColumnLayout {
                                Layout.preferredWidth: 70
                                Layout.alignment: Qt.AlignTop
                                spacing: 2
                                Text {
                                    text: programme.time
                                    color: Theme.colors.onSurface
                                    font.pixelSize: Theme.bodyMedium
                                    font.weight: Font.DemiBold
                                }
                                Text {
                                    text: programme.duration
                                    color: Theme.colors.muted
                                    font.pixelSize: 12
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    Layout.fillWidth: true
                                    text: programme.title
                                    color: Theme.colors.onSurface
                                    font.pixelSize: Theme.bodyMedium
                                    elide: Text.ElideRight
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: programme.description.length > 0
                                    text: programme.description
                                    color: Theme.colors.muted
                                    font.pixelSize: 12
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                            Icon {
                                name: "play_circle"
                                size: 26
                                color: Theme.colors.primary
                            }
                        }
                        AppDivider {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                        }
                    }
                }
            }
        }
    }
}
