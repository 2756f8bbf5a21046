import QtQuick
import Orbanix.Components
import Orbanix.Shell

// The first screen: the root gate, present from the first frame, with the intro laid over it until the
// intro ends. A focus scope, so the keyboard reaches the root gate's screen as soon as the intro is gone.
FocusScope {
    id: root
    required property RootGateController gate
    required property Sections sections
    property bool introDone: false

    RootGate {
        anchors.fill: parent
        focus: root.introDone
        gate: root.gate
        sections: root.sections
    }

    Loader {
        anchors.fill: parent
        active: !root.introDone
        focus: !root.introDone
        onLoaded: item.focus = true
        sourceComponent: IntroScreen {
            onFinished: root.introDone = true
        }
    }
}
