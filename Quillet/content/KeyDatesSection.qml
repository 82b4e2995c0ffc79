import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The key dates a conversation mentions, with "Add to calendar" when at least
// one of them carries an ISO date.
SoftCard {
    id: card
    /// KeyDate values, in order.
    property var dates: []
    /// function() → anything, or a promise-like: adds the dates to the calendar
    /// and reports its own failures.
    property var onAddToCalendar: null
    /// An add-to-calendar action is being awaited.
    property bool busy: false
    /// Why the last add-to-calendar failed; empty for none.
    property string failure: ""

    readonly property bool hasCalendarDates: {
        for (let i = 0; dates && i < dates.length; ++i) {
            const iso = dates[i].isoDate;
            if (iso !== undefined && iso !== null && iso !== "")
                return true;
        }
        return false;
    }

    function startAddToCalendar() {
        if (busy || !onAddToCalendar)
            return;
        busy = true;
        let result;
        try {
            result = onAddToCalendar();
        } catch (e) {
            result = undefined;
        }
        if (result && typeof result.then === "function")
            result.then(function() { card.busy = false; }, function() { card.busy = false; });
        else
            busy = false;
    }

    cornerRadius: 28

    ColumnLayout {
        width: card.availableWidth
        spacing: 12
        SectionLabel { title: "Key dates"; systemImage: "calendar.badge.clock" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: card.dates
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 10
                    SymbolIcon {
                        Layout.alignment: Qt.AlignTop
                        symbol: "calendar"
                        color: QuilletPalette.accent
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        LongText {
                            objectName: "keyDateLabel"
                            Layout.fillWidth: true
                            text: modelData.label
                            font.pixelSize: QuilletTheme.fontCallout
                            font.weight: Font.Medium
                            color: QuilletPalette.textPrimary
                        }
                        LongText {
                            objectName: "keyDateText"
                            Layout.fillWidth: true
                            text: modelData.dateText
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.textSecondary
                        }
                    }
                }
            }
        }
        QuilletSecondaryButton {
            id: addButton
            objectName: "addToCalendar"
            visible: card.onAddToCalendar !== null && card.onAddToCalendar !== undefined && card.hasCalendarDates
            Layout.topMargin: 2
            text: card.busy ? "Preparing…" : "Add to calendar"
            enabled: !card.busy
            onClicked: card.startAddToCalendar()
            contentItem: RowLayout {
                spacing: 6
                SymbolIcon { symbol: "calendar.badge.plus"; size: 14; color: QuilletPalette.textPrimary }
                Text {
                    text: addButton.text
                    textFormat: Text.PlainText
                    font: addButton.font
                    color: QuilletPalette.textPrimary
                }
            }
        }
        Text {
            objectName: "calendarError"
            Layout.fillWidth: true
            visible: addButton.visible && text !== ""
            text: PlainText.cut(card.failure, PlainText.passage)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontCaption
            color: QuilletPalette.danger
        }
    }
}
