pragma ComponentBehavior: Bound
import QtQuick
import Orbanix.Components
// A network image (cover, poster, logo) from the disk-backed image cache. While it loads, a plain box in
// the highest surface-container colour stands in; without a usable address or when loading fails, the
// fallback icon is shown on that box.
Item {
    id: root
    property string address
    property bool cover: true
    property string fallbackIcon: "movie"
    readonly property url resolved: RemoteImages.source(root.address)
    readonly property bool failed: root.resolved.toString().length === 0 || image.status === Image.Error

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.surfaceContainerHighest
        visible: image.status !== Image.Ready
    }
    Image {
        id: image
        anchors.fill: parent
        asynchronous: true
        // Ask only once the size is known, so the image is decoded at the size it is drawn.
        source: root.width > 0 && root.height > 0 ? root.resolved : ""
        sourceSize: Qt.size(Math.ceil(root.width * 1.5), Math.ceil(root.height * 1.5))
        fillMode: root.cover ? Image.PreserveAspectCrop : Image.PreserveAspectFit
        smooth: true
        mipmap: true
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 160 } }
    }
    Icon {
        anchors.centerIn: parent
        visible: root.failed
        name: root.fallbackIcon
        size: 28
        color: Qt.alpha(Theme.colors.muted, 0.5)
    }
}
