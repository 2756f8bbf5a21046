import QtQuick
import QtQuick.Controls
import Orbanix.Components
// What makes a card a button: pointer clicks and hover, Enter/Space from the keyboard, a focus ring,
// and an accessible button named `name`. Inside a list it brings itself into view when focused.
Item {
    id: root
    required property string name
    property string tip: ""
    property int tipDelay: 700
    property bool tipShown: true
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed
    signal clicked()

    // A list keeps a card it no longer shows for reuse, undrawn but alive with the last title it held;
    // hidden until it is used again, so a screen reader never reads a title the list took away (one the
    // parental lock hid, say).
    property bool parked: false
    visible: !parked
    ListView.onPooled: root.parked = true
    ListView.onReused: root.parked = false

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: root.name
    Accessible.onPressAction: root.clicked()
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()

    onActiveFocusChanged: {
        const list = root.ListView.view
        if (root.activeFocus && list)
            list.positionViewAtIndex(list.indexAt(root.x + 1, root.y + 1), ListView.Contain)
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
        ToolTip.visible: area.containsMouse && root.tipShown && root.tip.length > 0
        ToolTip.delay: root.tipDelay
        ToolTip.text: root.tip
    }
    FocusRing {
        target: root
    }
}
