import QtQuick
import Quillet

// A recording's processing status as a small tinted capsule. `status` is the
// service's wire string, or, while its audio is still on this computer,
// "waitingToUpload" (a retry will send it) or "notUploaded" (none will); an
// unknown one shows nothing.
Rectangle {
    id: pill
    property string status

    // label, palette role, symbol (none: a spinner)
    readonly property var entry: ({
        "uploaded": ["Uploaded", "textMuted", ""],
        "queued": ["Queued", "textMuted", ""],
        "transcribing": ["Transcribing", "accent", ""],
        "transcribed": ["Transcribed", "accent", ""],
        "summarizing": ["Summarizing", "accent", ""],
        "ready": ["Ready", "success", "checkmark.seal.fill"],
        "failed": ["Failed", "danger", "exclamationmark.triangle.fill"],
        "waitingToUpload": ["Waiting to upload", "warning", "arrow.up.circle.fill"],
        "notUploaded": ["Not uploaded", "danger", "exclamationmark.triangle.fill"]
    })[status]
    readonly property bool known: entry !== undefined
    readonly property string label: known ? entry[0] : ""
    readonly property color tint: known ? QuilletPalette[entry[1]] : "transparent"
    readonly property string symbol: known ? entry[2] : ""
    readonly property bool spinning: known && symbol === ""

    visible: known
    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

    Accessible.role: Accessible.StaticText
    Accessible.name: "Status: " + label

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5

        Spinner {
            objectName: "spinner"
            visible: pill.spinning
            size: QuilletTheme.fontCaption2
            color: pill.tint
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        SymbolIcon {
            objectName: "symbol"
            visible: !pill.spinning
            symbol: pill.symbol
            size: QuilletTheme.fontCaption2
            color: pill.tint
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "label"
            text: pill.label
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption2
            font.weight: Font.DemiBold
            color: pill.tint
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
}
