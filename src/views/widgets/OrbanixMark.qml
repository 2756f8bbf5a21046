import QtQuick
import Orbanix.Components
// The brand mark: with `fullLogo` the product logo (light artwork on the dark theme, blue on the light
// one), 2.2 times `size` high; otherwise the badge at `size` with a corner radius of 0.24 × size.
Item {
    id: root
    property real size: 34
    property bool fullLogo: false
    property color backdrop: Theme.colors.pageBackground
    implicitWidth: root.fullLogo ? logo.implicitWidth : root.size
    implicitHeight: root.fullLogo ? root.size * 2.2 : root.size

    Image {
        id: logo
        visible: root.fullLogo
        height: root.size * 2.2
        fillMode: Image.PreserveAspectFit
        source: root.fullLogo ? (Theme.dark ? "qrc:/assets/images/orbanix-logo-claro.png"
                                            : "qrc:/assets/images/orbanix-logo-azul.png") : ""
        sourceSize.height: root.size * 2.2 * 2
        smooth: true
        mipmap: true
    }
    OrbanixBadge {
        visible: !root.fullLogo
        size: root.size
        cornerRadius: root.size * 0.24
        backdrop: root.backdrop
    }
}
