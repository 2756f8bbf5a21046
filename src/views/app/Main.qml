pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbanix.Components
import Orbanix.Shell

// The application root: the theme applied to the Material style, the first screen, the pages opened over
// it and the window's transient message.
Rectangle {
    id: root
    // Handed in by the application: the gate that chooses the first screen and starts the application
    // with the window's first frame, and how screens and sections are made.
    required property RootGateController gate
    required property Sections sections

    color: Theme.colors.pageBackground
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.colors.primary
    Material.accent: Theme.colors.primary
    Material.background: Theme.colors.surface
    Material.foreground: Theme.colors.onSurface

    Bootstrap {
        anchors.fill: parent
        gate: root.gate
        sections: root.sections
        focus: pages.depth === 0
        enabled: pages.depth === 0
    }

    PageStack {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
        navigator: OrbanixApp.navigator
    }

    // Shown over everything while stored secrets cannot be read: every change would be refused.
    Rectangle {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        visible: OrbanixApp.secretsUnavailable
        height: notice.implicitHeight + 20
        color: Theme.colors.errorContainer
        z: 900
        Accessible.role: Accessible.AlertMessage
        Accessible.name: notice.text
        Text {
            id: notice
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: OrbanixApp.strings.t("secrets_unavailable")
            color: Theme.colors.onErrorContainer
            font.pixelSize: Theme.bodyMedium
        }
    }

    // The one PIN dialog, above every page: made the first time a PIN is asked for (the window shows
    // sooner without it), then kept.
    Loader {
        readonly property bool asked: OrbanixApp.pinPrompt !== null && OrbanixApp.pinPrompt.active
        anchors.fill: parent
        active: false
        onAskedChanged: if (asked) active = true
        Component.onCompleted: if (asked) active = true
        source: "qrc:/qt/qml/Orbanix/Components/PinDialog.qml"
    }

    Snack {
        id: snack
    }

    Connections {
        target: OrbanixApp
        function onSnackRequested(text: string) {
            snack.show(text)
        }
    }
}
