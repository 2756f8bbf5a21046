import QtQuick
import Orbanix.Components

// The four brand colours side by side in a 120 × 4 bar with rounded ends.
Item {
    id: root
    implicitWidth: 120
    implicitHeight: 4
    width: 120
    height: 4

    // The rounded outer halves first, the square inner quarters over them.
    Rectangle { x: 0; width: 60; height: 4; radius: 2; color: "#1F9B00" }
    Rectangle { x: 60; width: 60; height: 4; radius: 2; color: "#FECE10" }
    Rectangle { x: 30; width: 30; height: 4; color: "#ED1300" }
    Rectangle { x: 60; width: 30; height: 4; color: "#EFA502" }
}
