import QtQuick
import QtQuick.Controls
import Orbanix.Components
// A dense filled text input: card-coloured fill, 12 × 14 inner spacing, radius 8, outline-variant border
// that turns primary and 2 wide while focused.
TextField {
    id: root
    leftPadding: Theme.inputPaddingH
    rightPadding: Theme.inputPaddingH
    topPadding: Theme.inputPaddingV
    bottomPadding: Theme.inputPaddingV
    color: Theme.colors.onSurface
    placeholderTextColor: Theme.colors.muted
    selectByMouse: true
    // A field is known by its hint, as a person sees it.
    Accessible.name: root.placeholderText
    background: Rectangle {
        radius: Theme.inputRadius
        color: Theme.colors.inputFill
        border.width: root.activeFocus ? Theme.inputFocusedBorder : 1
        border.color: root.activeFocus ? Theme.colors.inputFocusedBorder : Theme.colors.inputBorder
    }
}
