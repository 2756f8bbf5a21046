import QtQuick
import Orbanix.Components
import Orbanix.Shell

// The first screen: the root gate, present from the first frame, with the intro laid over it until the
// intro ends. A focus scope, so the keyboard reaches the root gate's screen as soon as the intro is gone.
FocusScope {
    id: root
    property bool introDone: false

    RootGate {
        anchors.fill: parent
        focus: root.introDone
    }

    Loader {
        anchors.fill: parent
        active: !root.introDone
        focus: !root.introDone
        sourceComponent: IntroScreen {
            onFinished: root.introDone = true
        }
    }
}
