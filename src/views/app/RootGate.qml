import QtQuick
import Orbanix.Components
import Orbanix.Shell
// Shows the home screen, the first-sync spinner or the device link screen, as the gate decides. A focus
// scope: whichever screen is shown has the keyboard.
FocusScope {
    id: root

    RootGateController {
        id: gate
        objectName: "rootGate"
        window: root.Window.window
    }

    Loader {
        anchors.fill: parent
        active: gate.screen === RootGateController.Home
        // Made over the first frames, behind the intro, so the window shows sooner.
        asynchronous: true
        focus: active
        // A loader is a focus scope: what it loads must ask for the focus inside it.
        onLoaded: item.focus = true
        source: "qrc:/qt/qml/Orbanix/Home/HomeScreen.qml"
    }

    Loader {
        anchors.fill: parent
        active: gate.screen === RootGateController.SyncSplash
        focus: active
        // A loader is a focus scope: what it loads must ask for the focus inside it.
        onLoaded: item.focus = true
        sourceComponent: SyncSplash {}
    }

    Loader {
        anchors.fill: parent
        active: gate.screen === RootGateController.DeviceLink
        focus: active
        // A loader is a focus scope: what it loads must ask for the focus inside it.
        onLoaded: item.focus = true
        sourceComponent: DeviceLinkScreen {
            onRetry: gate.syncNow()
        }
    }
}
