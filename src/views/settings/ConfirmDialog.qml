import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orbanix.Components
import Orbanix.Settings

// Asks before an action that cannot be undone: "ok" emits `confirmed`; "cancel", Escape and a click
// outside leave everything as it was.
Dialog {
    id: root
    signal confirmed()
    // Popups take the window's colours explicitly: the overlay does not pass the root's Material theme on.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.colors.surfaceContainerHigh
    Material.foreground: Theme.colors.onSurface
    Material.accent: Theme.colors.primary
    Material.primary: Theme.colors.primary
    modal: true
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAccepted: root.confirmed()

    contentItem: Text {
        text: OrbanixApp.strings.t("confirm_action_hint")
        color: Theme.colors.onSurface
        font.pixelSize: Theme.bodyMedium
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    footer: DialogButtonBox {
        Button {
            text: OrbanixApp.strings.t("cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
        }
        FilledButton {
            objectName: "confirmButton"
            text: OrbanixApp.strings.t("ok")
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            Accessible.name: text
        }
    }
}
