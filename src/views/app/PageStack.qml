import QtQuick
import Orbanix.Components
import Orbanix.Shell

// The pages the navigator holds, laid over the home screen. Each page's QML is loaded with its controller
// (`required property ... controller`). The top page has the keyboard focus; Escape or Back that the page
// leaves alone closes it, and the control that had the focus before it opened gets it back.
FocusScope {
    id: root

    required property QtObject navigator
    readonly property int depth: navigator ? navigator.depth : 0
    // The item that had the keyboard focus when each open page came, bottom first.
    property var focusBefore: []

    visible: depth > 0

    Connections {
        target: root.navigator
        function onRowsAboutToBeInserted() {
            root.focusBefore.push(root.Window.activeFocusItem)
        }
        function onRowsRemoved() {
            const item = root.focusBefore.pop()
            if (root.depth === 0)
                root.focus = false
            if (item)
                item.forceActiveFocus()
        }
        function onRowsInserted() {
            root.focus = true
            root.forceActiveFocus()
        }
    }

    Repeater {
        model: root.navigator
        delegate: FocusScope {
            id: slot
            required property int index
            required property url source
            required property QtObject controller
            anchors.fill: parent
            z: index
            readonly property bool isTop: index === root.depth - 1
            // Pages under the top one keep their state but are neither drawn nor reachable.
            visible: isTop
            enabled: isTop
            focus: isTop

            Keys.onEscapePressed: root.navigator.pop()
            Keys.onBackPressed: root.navigator.pop()

            // Nothing under a page reacts to the pointer.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                onWheel: wheel => wheel.accepted = true
            }

            Loader {
                id: loader
                anchors.fill: parent
                focus: true
                Component.onCompleted: setSource(slot.source, { controller: slot.controller })
            }
        }
    }
}
