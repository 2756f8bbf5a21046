pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Orbanix.Components
// A fixed-height horizontal list with a slim scrollbar and round arrows at both edges that appear only
// when there is more to see that way. An arrow moves by 80 % of the visible width; the mouse wheel moves
// sideways by three times its larger component, and once the strip is at its end that way the wheel
// scrolls whatever holds the strip (the page) instead.
Item {
    id: root
    property alias model: list.model
    property alias delegate: list.delegate
    property alias spacing: list.spacing
    property real stripHeight: 200
    readonly property alias view: list

    // Scroll position P from 0 and its largest value M, whatever the list's margins.
    readonly property real position: list.contentX - list.originX + list.leftMargin
    readonly property real maxPosition: Math.max(0, list.contentWidth + list.leftMargin + list.rightMargin - list.width)
    readonly property bool canScrollBack: list.count > 0 && root.position > 2
    readonly property bool canScrollForward: list.count > 0 && root.position < root.maxPosition - 2

    function scrollTo(target: real, animated: bool) {
        const clamped = Math.max(0, Math.min(root.maxPosition, target))
        const x = clamped + list.originX - list.leftMargin
        nudge.stop()
        if (animated) {
            nudge.to = x
            nudge.start()
        } else {
            list.contentX = x
        }
    }
    function nudgeBy(direction: int) {
        root.scrollTo(root.position + direction * 0.8 * list.width, true)
    }
    // Whether the strip moved; false when it is already at its end that way.
    function wheelBy(dx: real, dy: real): bool {
        const component = Math.abs(dy) > Math.abs(dx) ? dy : dx
        if (component === 0)
            return false
        const before = root.position
        root.scrollTo(root.position + 3 * component, false)
        return Math.abs(root.position - before) >= 0.5
    }

    implicitHeight: root.stripHeight
    height: root.stripHeight

    ListView {
        id: list
        anchors.fill: parent
        orientation: ListView.Horizontal
        leftMargin: 16
        rightMargin: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        ScrollBar.horizontal: ScrollBar {
            id: bar
            policy: ScrollBar.AsNeeded
            visible: root.maxPosition > 0
            height: 5
            padding: 0
            contentItem: Rectangle {
                implicitHeight: 5
                radius: 3
                color: Qt.alpha(Theme.colors.onSurface, bar.pressed ? 0.5 : 0.28)
                opacity: bar.active || wheel.containsMouse ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
        }
    }
    NumberAnimation {
        id: nudge
        target: list
        property: "contentX"
        duration: 260
        easing.type: Easing.OutCubic
    }
    MouseArea {
        id: wheel
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        hoverEnabled: true
        // A wheel reports angles (120 per notch) and a touchpad pixels; a notch counts as 40 pixels.
        onWheel: event => {
            const px = event.pixelDelta
            const dx = px.x !== 0 || px.y !== 0 ? -px.x : -event.angleDelta.x / 3
            const dy = px.x !== 0 || px.y !== 0 ? -px.y : -event.angleDelta.y / 3
            event.accepted = root.wheelBy(dx, dy)
        }
    }
    StripArrow {
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        iconName: "chevron_left"
        shown: root.canScrollBack
        onClicked: root.nudgeBy(-1)
    }
    StripArrow {
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        iconName: "chevron_right"
        shown: root.canScrollForward
        onClicked: root.nudgeBy(1)
    }
}
