import QtQuick
import Orbanix.Components
// A Material icon by its ligature name ("content_copy", "wifi_off").
Text {
    id: root
    property string name
    property int size: 20
    text: root.name
    color: Theme.colors.onSurface
    font.family: Theme.iconFamily
    font.pixelSize: root.size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
