pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Settings

// A segmented choice: one button per option, the current one filled; choosing emits `chosen(index)`.
RowLayout {
    id: root
    required property var options // texts, in order
    required property int current
    signal chosen(int index)
    spacing: 0

    Repeater {
        model: root.options
        delegate: Button {
            id: segment
            required property int index
            required property string modelData
            text: segment.modelData
            checkable: false
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.RadioButton
            Accessible.name: segment.modelData
            Accessible.checkable: true
            Accessible.checked: segment.index === root.current
            leftPadding: 14
            rightPadding: 14
            topPadding: 8
            bottomPadding: 8
            font.pixelSize: Theme.bodyMedium
            contentItem: Text {
                text: segment.text
                font: segment.font
                color: segment.index === root.current ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 36
                radius: Theme.buttonRadius
                color: segment.index === root.current ? Theme.colors.secondaryContainer
                     : segment.hovered ? Qt.alpha(Theme.colors.onSurface, 0.06) : "transparent"
                border.width: segment.visualFocus ? 2 : 1
                border.color: segment.visualFocus ? Theme.colors.primary : Theme.colors.outline
            }
            onClicked: root.chosen(segment.index)
        }
    }
}
