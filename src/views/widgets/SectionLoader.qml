import QtQuick
import Orbanix.Components

// Shows one screen or section the way the application registered it: its QML file, made with a controller
// the registry makes for this loader (the file's required `controller`) and any further initial
// properties, once `shown` is true; turning it false again drops the item and its controller.
Loader {
    id: loader

    required property Sections sections
    required property int kind
    // Initial properties of the item besides its controller.
    property var properties: ({})
    property bool shown: false
    // The controller of the item shown now.
    property QtObject made: null
    // A loader asked to load while it or the item around it is still being made may never finish an
    // asynchronous load: loading waits for the event loop.
    property bool completed: false

    onShownChanged: Qt.callLater(update)
    Component.onCompleted: {
        completed = true
        Qt.callLater(update)
    }

    function update() {
        if (!completed)
            return
        if (shown && !made) {
            made = sections.makeController(kind, loader)
            // Without a controller the item cannot be made: its required property says so.
            const initial = Object.assign({}, properties)
            if (made)
                initial.controller = made
            setSource(sections.source(kind), initial)
        } else if (!shown && made) {
            const old = made
            made = null
            source = ""
            sections.release(old)
        }
    }
}
