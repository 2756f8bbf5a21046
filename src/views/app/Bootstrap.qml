import QtQuick
import Orbanix

// The first screen: the root gate, present from the first frame, with the intro laid over it until the
// intro ends.
Item {
    id: root
    property bool introDone: false

    RootGate {
        anchors.fill: parent
        focus: root.introDone
    }

    Loader {
        anchors.fill: parent
        active: !root.introDone
        focus: true
        sourceComponent: IntroScreen {
            onFinished: root.introDone = true
        }
    }
}
