import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The transcript's speakers as chips; a click opens the rename dialog. The
// row never wraps: chips past the card's edge scroll sideways (a drag, a
// sideways wheel, or the keyboard focus moving onto one), so every speaker
// can be reached.
RowLayout {
    id: row
    required property TranscriptSectionModel section
    /// Speaker values, in order.
    property var speakers: []

    spacing: 8

    Text {
        text: "Speakers"
        font.pixelSize: QuilletTheme.fontCaption
        font.weight: Font.DemiBold
        color: QuilletPalette.textMuted
    }
    Flickable {
        id: strip
        objectName: "speakerStrip"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        implicitHeight: chips.implicitHeight
        contentWidth: chips.implicitWidth
        contentHeight: chips.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded; height: 4 }

        function scrollBy(dx) {
            contentX = Math.max(0, Math.min(contentWidth - width, contentX + dx));
        }
        // A sideways wheel, or Shift with the wheel, moves the chips; a plain
        // wheel goes on to scroll the page.
        WheelHandler {
            orientation: Qt.Horizontal
            target: null
            onWheel: event => strip.scrollBy(-(event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x * 0.4))
        }
        WheelHandler {
            orientation: Qt.Vertical
            acceptedModifiers: Qt.ShiftModifier
            target: null
            onWheel: event => strip.scrollBy(-(event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y * 0.4))
        }

        /// Scrolls just enough to show `item`, a chip.
        function reveal(item) {
            const left = item.x, right = item.x + item.width;
            if (left < contentX)
                contentX = left;
            else if (right > contentX + width)
                contentX = Math.min(right - width, contentWidth - width);
        }

        Row {
            id: chips
            spacing: 8
            Repeater {
                model: row.speakers
                delegate: AbstractButton {
                    id: chip
                    required property var modelData
                    readonly property string name: {
                        row.section.nameOverrides;
                        const n = row.section.displayNameFor(modelData.label);
                        return n === undefined ? "" : n;
                    }
                    objectName: "speakerChip"
                    Accessible.role: Accessible.Button
                    Accessible.name: "Rename " + PlainText.cut(name, PlainText.line)
                    onClicked: row.section.beginRename(modelData.id)
                    Keys.onReturnPressed: clicked()
                    onActiveFocusChanged: if (activeFocus) strip.reveal(chip)
                    leftPadding: 9
                    rightPadding: 9
                    topPadding: 4
                    bottomPadding: 4
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    contentItem: RowLayout {
                        spacing: 4
                        Text {
                            text: PlainText.cut(chip.name, 500)
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontCaption
                            font.weight: Font.DemiBold
                            color: QuilletPalette[row.section.speakerColorRole(chip.modelData.label)]
                        }
                        SymbolIcon { symbol: "pencil"; size: 10; color: QuilletPalette.textMuted }
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: "transparent"
                        border.color: QuilletPalette.border
                        border.width: 1
                    }
                    FocusRing { gap: 0; cornerRadius: chip.height / 2 }
                }
            }
        }
    }
}
