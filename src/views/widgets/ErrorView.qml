import QtQuick
import Orbanix.Components
// A failed load: the error text under "playlist_is_not_working" and a retry button.
EmptyState {
    id: root
    property string error
    signal retry()
    title: OrbanixApp.strings.t("playlist_is_not_working")
    message: root.error
    iconName: "wifi_off"
    actionText: OrbanixApp.strings.t("retry")
    actionIcon: "refresh"
    onAction: root.retry()
}
