pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Orbanix.Components

// The one PIN dialog of the window. It shows the request of `prompt` (the application's PIN prompt) and
// answers it: "ok" and Enter submit, "cancel" and Escape cancel; clicking outside does nothing. What the
// fields keep and whether a submit is accepted is decided by the prompt.
Dialog {
    id: root
    property QtObject prompt: OrbanixApp.pinPrompt
    readonly property bool requested: root.prompt !== null && root.prompt.active

    objectName: "pinDialog"
    // Popups take the window's colours explicitly: the overlay does not pass the root's Material theme on.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.background: Theme.colors.surfaceContainerHigh
    Material.foreground: Theme.colors.onSurface
    Material.accent: Theme.colors.primary
    Material.primary: Theme.colors.primary
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 48 : 380)
    title: root.requested ? OrbanixApp.strings.t(root.prompt.title) : ""

    // Opened and closed by the prompt's request; Escape closes the popup on its own and cancels below.
    onRequestedChanged: root.requested ? root.open() : root.close()
    Component.onCompleted: if (root.requested) root.open()

    onAboutToShow: {
        pinField.text = ""
        confirmField.text = ""
        pinField.forceActiveFocus()
    }
    // Closed by Escape or "cancel" while the request still stands: the request ends with nothing.
    onClosed: if (root.requested) root.prompt.cancel()

    function submit() {
        root.prompt.submit(pinField.text, confirmField.text)
    }

    component PinField: TextField {
        id: field
        required property string label
        signal entered()
        // The text changed by the user, after keeping only what a PIN may hold.
        signal typed()
        Layout.fillWidth: true
        placeholderText: field.label
        Accessible.name: field.label
        echoMode: TextInput.Password
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
        horizontalAlignment: TextInput.AlignHCenter
        font.pixelSize: 26
        // Wide spacing for the dots only, not for the label shown while empty.
        font.letterSpacing: field.length > 0 ? 12 : 0
        color: Theme.colors.onSurface
        onTextEdited: {
            const kept = root.prompt.filterInput(field.text)
            if (kept !== field.text)
                field.text = kept
            field.typed()
        }
        Keys.onReturnPressed: field.entered()
        Keys.onEnterPressed: field.entered()
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            visible: root.requested && root.prompt.description.length > 0
            Layout.fillWidth: true
            text: root.requested ? OrbanixApp.strings.t(root.prompt.description) : ""
            color: Theme.colors.muted
            font.pixelSize: Theme.bodyMedium
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PinField {
            id: pinField
            objectName: "pinField"
            label: OrbanixApp.strings.t("pin_code")
            // Without a confirmation field the fourth digit is the answer; with one, Enter moves on to it.
            onTyped: if (root.prompt.completesOnInput(pinField.text)) root.submit()
            onEntered: root.requested && root.prompt.confirmTwice ? confirmField.forceActiveFocus() : root.submit()
        }
        PinField {
            id: confirmField
            objectName: "confirmField"
            visible: root.requested && root.prompt.confirmTwice
            label: OrbanixApp.strings.t("confirm_pin")
            onEntered: root.submit()
        }
        Text {
            objectName: "pinError"
            visible: text.length > 0
            Layout.fillWidth: true
            text: !root.requested || root.prompt.error.length === 0 ? ""
                  : root.prompt.error === "pin_wait"
                    ? OrbanixApp.strings.f("pin_wait", { seconds: String(root.prompt.waitSeconds) })
                    : OrbanixApp.strings.t(root.prompt.error)
            color: Theme.colors.error
            font.pixelSize: Theme.bodyMedium
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    footer: DialogButtonBox {
        Button {
            text: OrbanixApp.strings.t("cancel")
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            Accessible.name: text
        }
        FilledButton {
            text: OrbanixApp.strings.t("ok")
            DialogButtonBox.buttonRole: DialogButtonBox.ApplyRole
            Accessible.name: text
            onClicked: root.submit()
        }
    }
}
