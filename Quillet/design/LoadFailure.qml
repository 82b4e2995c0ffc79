import QtQuick
import Quillet

// A load that failed, said as such instead of looking like an empty list: the
// reason and, unless `offersRetry` is off, "Try again". Shown in place of the
// list's empty state, or, as `inline`, above the rows still shown from an
// earlier load. Its width comes from where it is placed; the reason wraps
// within it.
Item {
    id: failure
    /// Why the load failed; the block shows only while this is not empty.
    property string message
    /// Above rows kept from an earlier load: no symbol, less room.
    property bool inline: false
    /// Whether "Try again" shows beside the reason.
    property bool offersRetry: true
    /// "Try again" was pressed.
    signal retry()

    visible: message !== ""
    implicitWidth: 240
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width
        spacing: failure.inline ? 6 : 10

        SymbolIcon {
            visible: !failure.inline
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "exclamationmark.triangle"
            size: 36
            color: QuilletPalette.danger
        }
        Text {
            objectName: "loadErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            // The service's own sentence can be anything it sends.
            text: PlainText.cut(failure.message, PlainText.line)
            textFormat: Text.PlainText
            font.pixelSize: failure.inline ? QuilletTheme.fontCaption : QuilletTheme.fontBody
            color: QuilletPalette.textSecondary
        }
        QuilletSecondaryButton {
            objectName: "loadRetry"
            visible: failure.offersRetry
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Try again")
            onClicked: failure.retry()
        }
    }
}
