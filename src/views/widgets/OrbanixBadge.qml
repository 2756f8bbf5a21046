import QtQuick
import Orbanix.Components
// The square product icon, `size` by `size`, with rounded corners of `cornerRadius`. `backdrop` is the
// colour it stands on (the corners are painted in it).
Item {
    id: root
    property real size: 34
    property real cornerRadius: root.size * 0.24
    property color backdrop: Theme.colors.pageBackground
    implicitWidth: root.size
    implicitHeight: root.size

    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/orbanix-icone.png"
        sourceSize: Qt.size(root.size * 2, root.size * 2)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        mipmap: true
    }
    RoundedCorners {
        cornerRadius: root.cornerRadius
        pageColor: root.backdrop
    }
}
