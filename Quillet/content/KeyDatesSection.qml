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
    /// Whether the card shows its heading and its dates; without them it is
    /// the button alone, at the foot of a card whose dates are rows of a page.
    property bool listed: true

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
    padding: listed ? 16 : 0
    // Not listed, it stands on the surface of the card it ends.
    Binding {
        target: card.background
        property: "visible"
        value: card.listed
    }

    ColumnLayout {
        width: card.availableWidth
        spacing: 12
        SectionLabel { visible: card.listed; title: "Key dates"; systemImage: "calendar.badge.clock" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: card.listed
            Repeater {
                model: card.listed ? card.dates : []
                delegate: KeyDateRow {
                    Layout.fillWidth: true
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
