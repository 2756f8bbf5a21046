import QtQuick
import Orbanix

// Shows the home screen, the first-sync spinner or the device link screen, as the gate decides.
Item {
    id: root

    RootGateController {
        id: gate
        objectName: "rootGate"
        window: root.Window.window
    }

    Loader {
        anchors.fill: parent
        focus: true
        active: gate.screen === RootGateController.Home
        source: "qrc:/qt/qml/Orbanix/home/HomeScreen.qml"
    }

    Loader {
        anchors.fill: parent
        active: gate.screen === RootGateController.SyncSplash
        sourceComponent: SyncSplash {}
    }

    Loader {
        anchors.fill: parent
        active: gate.screen === RootGateController.DeviceLink
        sourceComponent: DeviceLinkScreen {
            onRetry: gate.syncNow()
        }
    }
}
