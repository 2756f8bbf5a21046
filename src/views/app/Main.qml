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
    color: Theme.colors.pageBackground
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.colors.primary
    Material.accent: Theme.colors.primary
    Material.background: Theme.colors.surface
    Material.foreground: Theme.colors.onSurface

    Bootstrap {
        anchors.fill: parent
        focus: pages.depth === 0
        enabled: pages.depth === 0
    }

    PageStack {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
        navigator: OrbanixApp.navigator
    }

    // The one PIN dialog, above every page.
    PinDialog {}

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
