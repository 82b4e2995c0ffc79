import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The player card of the recording page: skip back, play/pause, skip forward,
// and the position (waveform or slider), times and playback rates. It keeps
// no state: everything comes from and goes to the player model.
SoftCard {
    id: view
    /// The AudioPlayerModel it shows and drives.
    required property AudioPlayerModel player
    /// Waveform bar heights (0 … 1), one per bar; empty for a plain slider.
    property var peaks: []

    readonly property real span: Math.max(isNaN(player.duration) ? 0 : player.duration, 0.1)
    readonly property bool loading: !player.isReady && player.loadError === ""

    cornerRadius: 28

    ColumnLayout {
        width: view.availableWidth
        spacing: 8

        RowLayout {
            id: controls
            Layout.fillWidth: true
            spacing: 14

            PlayerIconButton {
                id: skipBackButton
                objectName: "skipBack"
                symbol: "gobackward.15"
                iconSize: 18
                iconColor: QuilletPalette.textSecondary
                enabled: view.player.isReady
                label: "Back 15 seconds"
                tip: label
                onClicked: view.player.skipBackward()
            }
            PlayerIconButton {
                id: playButton
                objectName: "playPause"
                symbol: view.player.isPlaying ? "pause.circle.fill" : "play.circle.fill"
                iconSize: 40
                iconColor: QuilletPalette.accent
                enabled: !view.loading
                label: view.player.isPlaying ? "Pause" : "Play"
                onClicked: view.player.togglePlay()
            }
            PlayerIconButton {
                id: skipForwardButton
                objectName: "skipForward"
                symbol: "goforward.15"
                iconSize: 18
                iconColor: QuilletPalette.textSecondary
                enabled: view.player.isReady
                label: "Forward 15 seconds"
                tip: label
                onClicked: view.player.skipForward()
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6

                WaveformScrubber {
                    id: waveform
                    objectName: "waveform"
                    visible: view.peaks !== undefined && view.peaks !== null && view.peaks.length > 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    enabled: view.player.isReady
                    peaks: visible ? view.peaks : []
                    progress: isNaN(view.player.duration) ? 0 : view.player.currentTime / view.span
                    accent: QuilletPalette.accent
                    muted: QuilletPalette.borderStrong
                    onScrubbed: (fraction, dragging) => view.player.scrub(fraction, dragging)
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Slider
                    Accessible.name: "Playback position"
                    Accessible.description: Format.duration(view.player.currentTime) + " of " + Format.duration(view.span)
                    Accessible.onIncreaseAction: view.player.adjust(1)
                    Accessible.onDecreaseAction: view.player.adjust(-1)
                    Keys.onRightPressed: view.player.adjust(1)
                    Keys.onLeftPressed: view.player.adjust(-1)
                    FocusRing {}
                }

                Slider {
                    id: slider
                    objectName: "positionSlider"
                    visible: !waveform.visible
                    Layout.fillWidth: true
                    from: 0
                    to: view.span
                    value: view.player.currentTime
                    onMoved: view.player.currentTime = Math.max(0, Math.min(value, view.player.duration))
                    onPressedChanged: {
                        if (pressed)
                            view.player.isScrubbing = true;
                        else
                            view.player.endScrub();
                    }
                    Accessible.name: "Playback position"
                    Accessible.description: Format.duration(view.player.currentTime) + " of " + Format.duration(view.span)
                    // The keys seek as the waveform's do: the slider's own
                    // would only move the handle, which the next position
                    // read would take back.
                    Accessible.onIncreaseAction: view.player.adjust(1)
                    Accessible.onDecreaseAction: view.player.adjust(-1)
                    Keys.onRightPressed: view.player.adjust(1)
                    Keys.onLeftPressed: view.player.adjust(-1)
                    FocusRing {}
                    background: Rectangle {
                        x: slider.leftPadding
                        y: slider.topPadding + slider.availableHeight / 2 - height / 2
                        width: slider.availableWidth
                        height: 4
                        radius: 2
                        color: QuilletPalette.borderStrong
                        Rectangle {
                            width: slider.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: QuilletPalette.accent
                        }
                    }
                    handle: Rectangle {
                        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                        y: slider.topPadding + slider.availableHeight / 2 - height / 2
                        width: 14
                        height: 14
                        radius: 7
                        color: QuilletPalette.accent
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    TimeLabel {
                        objectName: "currentTime"
                        text: Format.duration(view.player.currentTime)
                        font.pixelSize: QuilletTheme.fontCaption
                        color: QuilletPalette.textSecondary
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "loadStatus"
                        visible: text !== ""
                        Layout.maximumWidth: view.availableWidth / 2
                        text: view.player.loadError !== "" ? PlainText.cut(view.player.loadError, PlainText.line)
                                                           : (view.player.isReady ? "" : "Loading…")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: QuilletTheme.fontCaption
                        color: view.player.loadError !== "" ? QuilletPalette.danger : QuilletPalette.textMuted
                    }
                    Item { Layout.fillWidth: true }
                    TimeLabel {
                        objectName: "duration"
                        text: Format.duration(view.player.duration)
                        font.pixelSize: QuilletTheme.fontCaption
                        color: QuilletPalette.textSecondary
                    }
                }

                // Under the times, centred across the column; it wraps only
                // when even the column is too narrow for one line.
                FlowLayout {
                    id: rates
                    objectName: "rates"
                    // The column's width, from the card's and the buttons'.
                    readonly property real room: view.availableWidth - skipBackButton.implicitWidth
                                                 - playButton.implicitWidth - skipForwardButton.implicitWidth
                                                 - 3 * controls.spacing
                    readonly property real labelsWidth: {
                        let sum = 0;
                        for (const rate of ContentFormat.rates)
                            sum += Math.ceil(boldMetrics.advanceWidth(ContentFormat.rate(rate)));
                        return sum;
                    }
                    // Each chip's inset: 8 where the column has room for it,
                    // less in a narrow window, so the speeds stay one line.
                    readonly property real inset: Math.max(3, Math.min(8, Math.floor(
                        (room - labelsWidth - (ContentFormat.rates.length - 1) * spacing)
                        / (2 * ContentFormat.rates.length))))
                    Layout.alignment: Qt.AlignHCenter
                    // One line wide where the column allows, and no wider.
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    spacing: 4
                    lineSpacing: 4
                    FontMetrics {
                        id: boldMetrics
                        font.pixelSize: QuilletTheme.fontCaption
                        font.weight: Font.Bold
                    }
                    Repeater {
                        model: ContentFormat.rates
                        delegate: AbstractButton {
                            id: rateButton
                            required property real modelData
                            readonly property bool selected: view.player.playbackRate === modelData
                            objectName: "rate_" + modelData
                            text: ContentFormat.rate(modelData)
                            // As wide as the label in bold, chosen or not:
                            // choosing a speed changes no chip's size, so the
                            // row stays as it is.
                            implicitWidth: Math.ceil(boldLabel.advanceWidth) + leftPadding + rightPadding
                            leftPadding: rates.inset
                            rightPadding: rates.inset
                            topPadding: 4
                            bottomPadding: 4
                            onClicked: view.player.selectRate(modelData)
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            Accessible.checked: selected
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            TextMetrics {
                                id: boldLabel
                                text: rateButton.text
                                font.pixelSize: QuilletTheme.fontCaption
                                font.weight: Font.Bold
                            }
                            contentItem: Text {
                                text: rateButton.text
                                horizontalAlignment: Text.AlignHCenter
                                font.pixelSize: QuilletTheme.fontCaption
                                font.weight: rateButton.selected ? Font.Bold : Font.Normal
                                color: rateButton.selected ? QuilletPalette.accent : QuilletPalette.textSecondary
                            }
                            background: Rectangle {
                                radius: height / 2
                                color: rateButton.selected ? QuilletPalette.accentSoft : "transparent"
                            }
                            FocusRing { cornerRadius: rateButton.height / 2 }
                        }
                    }
                }
            }
        }
    }
}
