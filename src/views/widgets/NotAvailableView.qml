import QtQuick
import Orbanix.Components
// The place of a section or page that this version does not have yet, said plainly.
EmptyState {
    id: root
    property string heading
    title: root.heading
    message: OrbanixApp.strings.t("not_available_yet")
    iconName: "construction"
}
