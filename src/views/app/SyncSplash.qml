import QtQuick
import QtQuick.Controls
import Orbanix.Components
import Orbanix.Shell
// The blank page with a centred spinner shown during the first portal sync of a device without lists.
Rectangle {
    color: Theme.colors.pageBackground
    BusyIndicator {
        anchors.centerIn: parent
        running: true
    }
}
