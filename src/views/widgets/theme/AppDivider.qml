import QtQuick
import Orbanix.Components
// A thin divider in the outline-variant colour at 40 %; horizontal unless `vertical`.
Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? Theme.dividerThickness : 1
    implicitHeight: vertical ? 1 : Theme.dividerThickness
    color: Theme.colors.divider
}
