import QtQuick
import QtQuick.Controls.Basic
import Quillet

// One source of an answer: the cited recording and where the passage starts.
// The snippet shows as a tooltip; a click runs `activated`.
AbstractButton {
    id: chip
    required property var citation
    signal activated()

    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.pixelSize: QuilletTheme.fontCaption
    font.weight: Font.Medium
    /// The recording's title as shown and read out: cut before layout.
    readonly property string shownTitle: PlainText.cut(citation.recordingTitle, 500)
    Accessible.name: shownTitle + " " + Format.duration(citation.startTime)
    onClicked: activated()

    // The snippet is the service's text: shown plain, never as markup (the
    // shared tooltip would render tags and fetch images they name). It is made
    // when the pointer comes, not with every chip of a long conversation.
    Loader {
        active: chip.hovered && chip.citation.snippet !== ""
        sourceComponent: PlainToolTip {
            objectName: "snippetTip"
            visible: true
            delay: 500
            label: chip.citation.snippet
            // A long passage wraps instead of stretching across the window.
            width: Math.min(implicitWidth, 360)
            x: (chip.width - width) / 2
        }
    }

    // A row rather than a layout: a long conversation makes many chips.
    contentItem: Row {
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "doc.text"
            size: QuilletTheme.fontCaption2
            color: QuilletPalette.accent
        }
        Text {
            objectName: "chipTitle"
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            width: Math.min(implicitWidth, 260)
            text: chip.shownTitle
            textFormat: Text.PlainText
            font: chip.font
            color: QuilletPalette.accent
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "chipTime"
            anchors.verticalCenter: parent.verticalCenter
            text: Format.duration(chip.citation.startTime)
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption2
            color: QuilletPalette.textMuted
        }
    }
    background: Rectangle {
        radius: height / 2
        color: QuilletPalette.accentSoft
        border.width: chip.visualFocus ? 2 : 1
        border.color: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b,
                              chip.visualFocus ? 1 : 0.4)
        opacity: chip.down ? 0.8 : 1
    }
}
