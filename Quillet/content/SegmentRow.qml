import QtQuick
import QtQuick.Controls.Basic
import Quillet

// One transcript segment, a row of the segments model: speaker pill, start
// time, and its text or, in edit mode, an editor. A highlighted row is
// tinted; the context menu adds or removes its highlight. A long transcript
// makes a screenful of these on every search keystroke and while scrolling:
// the row is placed by hand (no layouts) and lays its text out once. A text
// longer than one piece (TextSlices) is shown whole a piece at a time.
Rectangle {
    id: row
    required property string segmentId
    required property real startTime
    required property string shownText
    required property string speakerName
    required property string speakerColorRole
    required property bool highlighted
    required property TranscriptSectionModel section
    signal seek(real seconds)

    readonly property color speakerColor: QuilletPalette[speakerColorRole]
    readonly property real inset: highlighted ? 6 : 0
    readonly property bool editing: !!section && section.editMode
    readonly property real headHeight: Math.max(pill.visible ? pill.height : 0, timeText.implicitHeight)
    readonly property bool longText: shownText.length > PlainText.passage
    readonly property real textHeight: longText ? longLoader.height : segmentText.height

    objectName: "segmentRow"
    implicitHeight: headHeight + 4 + (editing ? editorLoader.height : textHeight) + 4 + 2 * inset
    radius: 6
    clip: true
    color: highlighted ? Qt.rgba(QuilletPalette.warning.r, QuilletPalette.warning.g, QuilletPalette.warning.b, 0.12)
                       : "transparent"

    Rectangle {
        id: pill
        objectName: "speakerPill"
        visible: row.speakerName !== ""
        x: row.inset
        y: 2 + row.inset + (row.headHeight - height) / 2
        width: pillText.implicitWidth + 14
        height: pillText.implicitHeight + 4
        radius: height / 2
        color: Qt.rgba(row.speakerColor.r, row.speakerColor.g, row.speakerColor.b, 0.12)
        Text {
            id: pillText
            x: 7
            y: 2
            text: PlainText.cut(row.speakerName, 500)
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            font.weight: Font.Bold
            color: row.speakerColor
        }
    }

    Text {
        id: timeText
        objectName: "startTime"
        x: pill.visible ? pill.x + pill.width + 8 : row.inset
        y: 2 + row.inset + (row.headHeight - implicitHeight) / 2
        text: Format.duration(row.startTime)
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.accent
        Accessible.role: Accessible.Button
        Accessible.name: "Jump to " + text
        Accessible.onPressAction: row.seek(row.startTime)
        ToolTip.visible: timeHover.hovered
        ToolTip.text: "Jump to this point"
        ToolTip.delay: 600
        HoverHandler {
            id: timeHover
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            onTapped: row.seek(row.startTime)
        }
    }

    Text {
        id: segmentText
        objectName: row.longText ? "" : "segmentText"
        visible: !row.editing && !row.longText
        x: row.inset
        y: 2 + row.inset + row.headHeight + 4
        width: row.width - 2 * row.inset
        text: row.longText ? "" : row.shownText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        font.pixelSize: QuilletTheme.fontCallout
        color: QuilletPalette.textPrimary
    }
    Loader {
        id: longLoader
        active: row.longText
        visible: active && !row.editing
        x: segmentText.x
        y: segmentText.y
        width: segmentText.width
        // The text's own height: the loader sizes its item to its own.
        height: item ? item.implicitHeight : 0
        sourceComponent: LongText {
            objectName: "segmentText"
            width: longLoader.width
            text: row.shownText
            font: segmentText.font
            color: segmentText.color
        }
    }

    // The line where the search's query first stands in the shown text, in
    // the row's own coordinates ({y, height}); null when it shows none, and
    // undefined while the piece of a long text that holds it is still being
    // laid out. A match far down a long segment is brought into view by it.
    function matchLine() {
        const shown = editing && editorLoader.item ? editorLoader.item.text : row.shownText;
        const at = section ? section.matchIn(shown) : -1;
        if (at < 0)
            return null;
        if (editing && editorLoader.item) {
            const place = editorLoader.item.positionToRectangle(at);
            return {y: editorLoader.y + place.y, height: place.height};
        }
        let text = shown, offset = at, top = segmentText.y;
        if (longText) {
            const place = longLoader.item ? longLoader.item.pieceAt(at) : null;
            if (!place)
                return undefined;
            text = place.item.text;
            offset = place.offset;
            top = longLoader.y + place.item.y;
        }
        // A Text tells no character's place: the text up to the end of the
        // match's word, laid out alike, ends on the match's line.
        const wordEnd = text.slice(offset).search(/\s/);
        const probe = lineProbe.createObject(row, {
            text: text.slice(0, wordEnd < 0 ? text.length : offset + wordEnd),
            width: segmentText.width
        });
        const lineHeight = probe.contentHeight / Math.max(1, probe.lineCount);
        const bottom = top + probe.contentHeight;
        probe.destroy();
        return {y: bottom - lineHeight, height: lineHeight};
    }
    Component {
        id: lineProbe
        Text {
            visible: false
            textFormat: segmentText.textFormat
            wrapMode: segmentText.wrapMode
            font: segmentText.font
        }
    }

    // Editors and menus are made only when used: a long transcript keeps
    // its rows light.
    Loader {
        id: editorLoader
        active: row.editing
        visible: active
        x: row.inset
        y: segmentText.y
        width: row.width - 2 * row.inset
        height: item ? item.implicitHeight : 0
        sourceComponent: TextArea {
            objectName: "segmentEditor"
            width: parent ? parent.width : 0
            implicitHeight: Math.max(40, contentHeight + topPadding + bottomPadding)
            text: row.shownText
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.pixelSize: QuilletTheme.fontBody
            color: QuilletPalette.textPrimary
            background: Rectangle {
                radius: 6
                color: QuilletPalette.surfaceMuted
                border.color: QuilletPalette.border
            }
            onTextChanged: if (text !== row.shownText) row.section.setEditedText(row.segmentId, text)
            // Tab and Shift+Tab leave the editor: a segment has no use for
            // tab characters, and the keyboard must not be held here.
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            Accessible.name: "Segment text"
        }
    }

    // A Tab stop: Return or Space jumps to its time, the menu key or
    // Shift+F10 opens its menu below it.
    activeFocusOnTab: true
    Keys.onReturnPressed: row.seek(row.startTime)
    Keys.onEnterPressed: row.seek(row.startTime)
    Keys.onSpacePressed: row.seek(row.startTime)
    Keys.onMenuPressed: openMenu(true)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier) {
            openMenu(true);
            event.accepted = true;
        }
    }
    FocusRing {
        gap: 0
        cornerRadius: row.radius
        shown: row.activeFocus
    }

    function openMenu(byKeys) {
        const menu = menuComponent.createObject(row);
        menu.closed.connect(menu.destroy);
        if (byKeys)
            menu.popup(row, row.inset, row.height);
        else
            menu.popup();
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: row.openMenu(false)
    }
    Component {
        id: menuComponent
        QuilletMenu {
            QuilletMenuItem {
                objectName: "highlightAction"
                text: row.highlighted ? "Remove Highlight" : "Add Highlight"
                onTriggered: row.highlighted ? row.section.removeHighlightLater(row.segmentId, row.startTime)
                                             : row.section.addHighlightLater(row.segmentId, row.startTime)
            }
        }
    }
}
