pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbanix.Components
import Orbanix.Settings

// The settings section: one scrolling column, at most 760 wide, of seven sections. Every value comes from
// the controller and every change goes through it; this file only lays them out.
Item {
    id: root
    objectName: "settingsView"

    required property SettingsController controller

    readonly property var s: OrbanixApp.strings

    function argbColor(v) {
        return Qt.rgba(((v >> 16) & 255) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255, ((v >>> 24) & 255) / 255)
    }

    // Tab through the rows scrolls each focused control into view.
    FocusFollower {
        flickable: scroll.contentItem
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(760, scroll.availableWidth - 48)
            x: (scroll.availableWidth - width) / 2
            spacing: 4

            // 1. The device and its identity for the portal.
            SettingsSection {
                Layout.fillWidth: true
                iconName: "qr_code_2"
                title: root.s.t("my_device")

                AppCard {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    implicitHeight: deviceCard.implicitHeight + 36
                    ColumnLayout {
                        id: deviceCard
                        anchors.fill: parent
                        anchors.margins: 18
                        spacing: 12
                        Text {
                            text: root.s.t("device_link")
                            color: Theme.colors.onSurface
                            font.pixelSize: Theme.titleMedium
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.s.t("device_link_card_hint")
                            color: Theme.colors.muted
                            font.pixelSize: Theme.bodyMedium
                            wrapMode: Text.WordWrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            CodeField {
                                Layout.fillWidth: true
                                label: root.s.t("mac_address")
                                value: root.controller.macAddress
                                onCopyRequested: value => root.controller.copy(value)
                            }
                            CodeField {
                                Layout.fillWidth: true
                                label: root.s.t("device_key")
                                value: root.controller.deviceKey
                                highlighted: true
                                onCopyRequested: value => root.controller.copy(value)
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: warning.implicitHeight + 20
                            radius: 8
                            color: Theme.colors.errorContainer
                            RowLayout {
                                id: warning
                                anchors.fill: parent
                                anchors.margins: 10
                                spacing: 10
                                Icon {
                                    name: "warning"
                                    color: Theme.colors.onErrorContainer
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: root.s.t("device_key_warning")
                                    color: Theme.colors.onErrorContainer
                                    font.pixelSize: Theme.bodyMedium
                                    wrapMode: Text.WordWrap
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.s.t("online_service_soon")
                            color: Theme.colors.muted
                            font.pixelSize: Theme.labelSmall + 1
                            font.italic: true
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }

            // 2. Look and language.
            SettingsSection {
                Layout.fillWidth: true
                iconName: "palette"
                title: root.s.t("change_theme")

                SettingsRow {
                    label: root.s.t("change_theme")
                    SegmentedChoice {
                        objectName: "themeChoice"
                        // Dark, light, system on screen; the controller counts system, light, dark.
                        options: [root.s.t("theme_dark"), root.s.t("theme_light"), root.s.t("theme_system")]
                        current: 2 - root.controller.themeChoice
                        onChosen: index => root.controller.setThemeChoice(2 - index)
                    }
                }
                SettingsRow {
                    label: root.s.t("accent_color")
                    Flow {
                        Layout.maximumWidth: 380
                        spacing: 4
                        Repeater {
                            model: root.controller.accentColors
                            delegate: ColorSwatch {
                                required property int index
                                required property var modelData
                                text: root.s.t("accent_color") + " " + (index + 1)
                                swatch: root.argbColor(modelData)
                                selected: modelData === root.controller.seedColor
                                onClicked: root.controller.setSeedColor(modelData)
                            }
                        }
                    }
                }
                SettingsRow {
                    label: root.s.t("change_language")
                    ComboBox {
                        objectName: "languageChoice"
                        model: root.controller.languages
                        textRole: "name"
                        valueRole: "code"
                        implicitWidth: 200
                        Accessible.name: root.s.t("change_language")
                        currentIndex: root.controller.languages.findIndex(l => l.code === root.controller.languageCode)
                        onActivated: root.controller.setLanguage(currentValue)
                    }
                }
                SettingsRow {
                    label: root.s.t("time_format")
                    SegmentedChoice {
                        options: [root.s.t("_24_hour_format"), root.s.t("_12_hour_format")]
                        current: root.controller.clockFormat
                        onChosen: index => root.controller.setClockFormat(index)
                    }
                }
            }

            // 3. Playback.
            SettingsSection {
                Layout.fillWidth: true
                iconName: "play_arrow"
                title: root.s.t("play")

                SettingsRow {
                    label: root.s.t("live_stream_format")
                    description: "Se um canal não abre, trocar aqui resolve na maioria dos casos."
                    SegmentedChoice {
                        options: root.controller.streamFormatLabels
                        current: root.controller.streamFormat
                        onChosen: index => root.controller.setStreamFormat(index)
                    }
                }
                SettingsRow {
                    label: root.s.t("fit_screen")
                    SegmentedChoice {
                        options: [root.s.t("fit_screen"), root.s.t("fill_screen"), root.s.t("original_size")]
                        current: root.controller.videoFit
                        onChosen: index => root.controller.setVideoFit(index)
                    }
                }
                SettingsRow {
                    label: root.s.t("enable_subtitles")
                    Switch {
                        objectName: "subtitlesSwitch"
                        Accessible.name: root.s.t("enable_subtitles")
                        checked: root.controller.subtitlesEnabled
                        onToggled: {
                            root.controller.setSubtitlesEnabled(checked)
                            checked = Qt.binding(() => root.controller.subtitlesEnabled)
                        }
                    }
                }
                SettingsRow {
                    visible: root.controller.subtitlesEnabled
                    label: root.s.t("subtitle_size")
                    Slider {
                        objectName: "subtitleSize"
                        Layout.preferredWidth: 260
                        from: 16
                        to: 72
                        stepSize: 4
                        snapMode: Slider.SnapAlways
                        value: root.controller.subtitleSize
                        Accessible.name: root.s.t("subtitle_size")
                        onMoved: root.controller.setSubtitleSize(value)
                    }
                    Text {
                        Layout.preferredWidth: 40
                        text: Math.round(root.controller.subtitleSize)
                        color: Theme.colors.onSurface
                        horizontalAlignment: Text.AlignRight
                    }
                }
                SettingsRow {
                    visible: root.controller.subtitlesEnabled
                    label: root.s.t("subtitle_background")
                    Slider {
                        Layout.preferredWidth: 260
                        from: 0
                        to: 1
                        stepSize: 0.1
                        snapMode: Slider.SnapAlways
                        value: root.controller.subtitleBackgroundOpacity
                        Accessible.name: root.s.t("subtitle_background")
                        onMoved: root.controller.setSubtitleBackgroundOpacity(value)
                    }
                    Text {
                        Layout.preferredWidth: 40
                        text: Math.round(root.controller.subtitleBackgroundOpacity * 100) + "%"
                        color: Theme.colors.onSurface
                        horizontalAlignment: Text.AlignRight
                    }
                }
                SettingsRow {
                    visible: root.controller.subtitlesEnabled
                    label: root.s.t("subtitle_color")
                    Repeater {
                        model: root.controller.subtitleColors
                        delegate: ColorSwatch {
                            required property int index
                            required property var modelData
                            text: root.s.t("subtitle_color") + " " + (index + 1)
                            diameter: 28
                            swatch: root.argbColor(modelData)
                            selected: modelData === root.controller.subtitleColor
                            ringColor: Theme.colors.primary
                            onClicked: root.controller.setSubtitleColor(modelData)
                        }
                    }
                }
                SettingsRow {
                    label: root.s.t("diagnostics")
                    description: root.s.t("diagnostics_description")
                    Switch {
                        Accessible.name: root.s.t("diagnostics")
                        checked: root.controller.showDiagnostics
                        onToggled: {
                            root.controller.setShowDiagnostics(checked)
                            checked = Qt.binding(() => root.controller.showDiagnostics)
                        }
                    }
                }
            }

            // 4. Parental control.
            SettingsSection {
                Layout.fillWidth: true
                iconName: "shield"
                title: root.s.t("parent_control")

                SettingsRow {
                    label: root.controller.parentalEnabled ? root.s.t("adult_lock_on") : root.s.t("adult_lock_off")
                    iconName: root.controller.parentalEnabled ? "lock" : "lock_open"
                    iconColor: root.controller.parentalEnabled ? Theme.colors.listIcon : Theme.colors.error
                    Switch {
                        objectName: "parentalSwitch"
                        Accessible.name: root.s.t("parent_control")
                        checked: root.controller.parentalEnabled
                        onToggled: {
                            root.controller.toggleParental(checked)
                            // The switch shows what is stored; the flow may still ask for the PIN.
                            checked = Qt.binding(() => root.controller.parentalEnabled)
                        }
                    }
                }
                SettingsRow {
                    objectName: "changePinRow"
                    label: root.s.t("change_pin")
                    iconName: "key"
                    clickable: true
                    description: root.controller.usingDefaultPin ? root.s.t("using_default_pin") : ""
                    descriptionColor: Theme.colors.error
                    onClicked: root.controller.changePin()
                }
                SettingsRow {
                    objectName: "lockNowRow"
                    visible: root.controller.adultUnlocked
                    label: root.s.t("adult_lock_now")
                    description: root.s.t("adult_unlocked_now")
                    iconName: "lock_clock"
                    iconColor: Theme.colors.error
                    clickable: true
                    chevron: false
                    onClicked: root.controller.lockAdultNow()
                }
                Repeater {
                    model: [
                        { key: "hide_live_category", section: SettingsController.HiddenLive },
                        { key: "hide_vod_category", section: SettingsController.HiddenMovies },
                        { key: "hide_series_category", section: SettingsController.HiddenSeries }
                    ]
                    delegate: SettingsRow {
                        id: hiddenRow
                        required property var modelData
                        readonly property int count: hiddenRow.modelData.section === SettingsController.HiddenLive
                                                     ? root.controller.hiddenLiveCount
                                                     : hiddenRow.modelData.section === SettingsController.HiddenMovies
                                                       ? root.controller.hiddenMovieCount : root.controller.hiddenSeriesCount
                        label: root.s.t(hiddenRow.modelData.key)
                        iconName: "visibility_off"
                        clickable: true
                        onClicked: root.controller.editHiddenCategories(hiddenRow.modelData.section)
                        Text {
                            visible: hiddenRow.count > 0
                            text: hiddenRow.count
                            color: Theme.colors.primary
                            font.pixelSize: Theme.bodyMedium
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }

            // 5. Updates and storage.
            SettingsSection {
                Layout.fillWidth: true
                iconName: "sync"
                title: root.s.t("auto_update")

                SettingsRow {
                    label: root.s.t("auto_update")
                    ComboBox {
                        implicitWidth: 240
                        model: [root.s.t("auto_update_everytime"), root.s.t("auto_update_everyday"),
                                root.s.t("auto_update_2day"), root.s.t("auto_update_manual")]
                        Accessible.name: root.s.t("auto_update")
                        currentIndex: root.controller.autoUpdate
                        onActivated: index => root.controller.setAutoUpdate(index)
                    }
                }
                SettingsRow {
                    label: root.s.t("storage_used")
                    iconName: "storage"
                    description: root.controller.storagePath
                    elideDescription: true
                    Text {
                        objectName: "storageText"
                        text: root.controller.storageText
                        color: Theme.colors.onSurface
                        font.pixelSize: Theme.bodyMedium
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    spacing: 8
                    Repeater {
                        // -1 clears the cache; the others clear one history.
                        model: [
                            { key: "delete_cache", history: -1 },
                            { key: "clear_history_channels", history: SettingsController.ChannelsHistory },
                            { key: "clear_history_movies", history: SettingsController.MoviesHistory },
                            { key: "clear_history_series", history: SettingsController.SeriesHistory }
                        ]
                        delegate: OutlinedButton {
                            id: clearButton
                            required property var modelData
                            text: root.s.t(clearButton.modelData.key)
                            Accessible.name: text
                            onClicked: {
                                confirm.title = text
                                confirm.history = clearButton.modelData.history
                                confirm.open()
                            }
                        }
                    }
                }
            }

            // 6. External player.
            SettingsSection {
                Layout.fillWidth: true
                iconName: "open_in_new"
                title: root.s.t("external_player")

                SettingsRow {
                    label: root.s.t("external_player")
                    description: root.controller.externalPlayerPath.length > 0 ? root.controller.externalPlayerPath
                                                                           : root.s.t("none")
                    elideDescription: true
                    ToolButton {
                        visible: root.controller.externalPlayerPath.length > 0
                        Accessible.name: root.s.t("clear_external_player")
                        ToolTip.visible: hovered
                        ToolTip.delay: Theme.tooltipDelay
                        ToolTip.text: root.s.t("clear_external_player")
                        contentItem: Icon {
                            name: "close"
                            color: Theme.colors.onSurfaceVariant
                        }
                        onClicked: root.controller.clearExternalPlayer()
                    }
                    OutlinedButton {
                        text: root.s.t("select")
                        Accessible.name: text
                        onClicked: root.controller.detectVlc()
                    }
                }
            }

            // 7. About.
            SettingsSection {
                Layout.fillWidth: true
                Layout.bottomMargin: 32
                iconName: "info"
                title: root.s.t("about")

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 8
                    spacing: 14
                    OrbanixMark {
                        size: 40
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            text: "Orbanix Player " + OrbanixApp.appVersion
                            color: Theme.colors.onSurface
                            font.pixelSize: Theme.bodyMedium + 1
                            font.bold: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: root.s.t("app_disclaimer")
                            color: Theme.colors.muted
                            font.pixelSize: Theme.labelSmall + 1
                            wrapMode: Text.WordWrap
                        }
                    }
                }
            }
        }
    }

    HiddenCategoriesDialog {
        parent: Overlay.overlay
        dialog: root.controller.hiddenCategories
    }

    ConfirmDialog {
        id: confirm
        property int history: -1
        parent: Overlay.overlay
        onConfirmed: confirm.history < 0 ? root.controller.clearCache() : root.controller.clearHistory(confirm.history)
    }
}
