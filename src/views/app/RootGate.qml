import QtQuick
import Orbanix.Components
import Orbanix.Shell
// Shows the home screen, the first-sync spinner or the device link screen, as the gate decides, and the
// sync splash over them while the open playlist's catalog downloads. A focus scope: whichever screen is
// shown has the keyboard.
FocusScope {
    id: root

    required property RootGateController gate
    // How the screens are made (their QML files and controllers).
    required property Sections sections

    SectionLoader {
        anchors.fill: parent
        sections: root.sections
        kind: Sections.Home
        properties: ({ sections: root.sections })
        shown: root.gate.screen === RootGateController.Home
        // Made over the first frames, behind the intro, so the window shows sooner.
        asynchronous: true
        focus: shown && !root.gate.syncShown
        // A loader is a focus scope: what it loads must ask for the focus inside it.
        onLoaded: item.focus = true
    }

    SectionLoader {
        anchors.fill: parent
        sections: root.sections
        kind: Sections.DeviceLink
        shown: root.gate.screen === RootGateController.DeviceLink
        focus: shown && !root.gate.syncShown
        // A loader is a focus scope: what it loads must ask for the focus inside it.
        onLoaded: {
            item.focus = true
            item.retry.connect(root.gate.syncNow)
        }
    }

    // Last, so it lies over the screen a cancel returns to.
    Loader {
        anchors.fill: parent
        active: root.gate.screen === RootGateController.SyncSplash || root.gate.syncShown
        focus: active
        // A loader is a focus scope: what it loads must ask for the focus inside it.
        onLoaded: item.focus = true
        sourceComponent: SyncSplash {
            gate: root.gate
        }
    }
}
