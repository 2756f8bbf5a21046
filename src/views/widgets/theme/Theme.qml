pragma Singleton
import QtQuick
import Orbanix.Components
// The look every screen draws with: `Theme.colors.<role>` (Material 3 roles plus the component colours)
// and the component shapes, all from the application's theme.
QtObject {
    readonly property AppTheme source: OrbanixApp.theme
    readonly property bool dark: source.dark
    readonly property var colors: source.colors

    readonly property int cardRadius: source.cardRadius
    readonly property int inputRadius: source.inputRadius
    readonly property int inputPaddingH: source.inputPaddingH
    readonly property int inputPaddingV: source.inputPaddingV
    readonly property int inputFocusedBorder: source.inputFocusedBorder
    readonly property int buttonRadius: source.buttonRadius
    readonly property int buttonPaddingH: source.buttonPaddingH
    readonly property int buttonPaddingV: source.buttonPaddingV
    readonly property int buttonLabelSize: source.buttonLabelSize
    readonly property int listRowRadius: source.listRowRadius
    readonly property int snackRadius: source.snackRadius
    readonly property int tooltipDelay: source.tooltipDelay
    readonly property int chipRadius: source.chipRadius
    readonly property int dividerThickness: source.dividerThickness

    // Type scale (compact desktop density).
    readonly property int titleLarge: 22
    readonly property int titleMedium: 16
    readonly property int bodyMedium: 14
    readonly property int labelSmall: 11
    readonly property string monoFamily: "monospace"
    readonly property string iconFamily: "Material Icons"
}
