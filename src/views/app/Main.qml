pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbanix

// The application root: the theme applied to the Material style, the first screen and the window's
// transient message.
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
    }

    // The one PIN dialog and the hidden categories dialog, above every page.
    PinDialog {}
    HiddenCategoriesDialog {}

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
