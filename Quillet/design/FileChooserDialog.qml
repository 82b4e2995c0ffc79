import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The app's own file dialog, for desktops without a file chooser of their
// own: the entries of one folder (FileChooserModel), the types offered and
// "Open". "Open" and Return open the highlighted entry at once: a folder is
// entered, a file is chosen and the dialog closes. With `saving` it asks for
// a name instead: "Save" and Return in the name field save to what was
// typed, and a name already taken is used only once the user says to replace
// it.
QuilletDialog {
    id: chooser
    /// Where the dialog opens (a local path or file URL).
    property string folder
    property string filterName
    property var patterns: []
    /// Media types offered ("audio/*"), beside the patterns.
    property var mimeTypes: []
    /// Asks where to save rather than what to open.
    property bool saving: false
    /// The name proposed when saving.
    property string fileName
    /// Added to a typed name without an extension.
    property string defaultSuffix
    /// The user chose `file` (a local file URL); the dialog is closing.
    signal fileChosen(url file)

    /// Opens in `folder` proposing `name` (saving only).
    function ask(folder, name) {
        chooser.folder = folder;
        chooser.fileName = name;
        open();
    }
    /// Offers the files of one "Name (*.a *.b)" filter.
    function offer(nameFilter) {
        const from = nameFilter.lastIndexOf("(");
        const to = nameFilter.lastIndexOf(")");
        if (from < 0 || to < from) {
            chooser.filterName = nameFilter;
            chooser.patterns = [];
            return;
        }
        chooser.filterName = nameFilter.substring(0, from).trim();
        chooser.patterns = nameFilter.substring(from + 1, to).split(" ").filter(p => p !== "");
    }

    acceptText: saving ? qsTr("Save") : qsTr("Open")
    acceptEnabled: saving ? entries.fileName.trim() !== "" : entries.canOpen
    closesOnAccept: false
    textWidth: 440
    onAccepted: chooser.saving ? entries.save() : entries.openCurrent()
    onAboutToShow: {
        entries.keep();
        entries.saving = chooser.saving;
        entries.defaultSuffix = chooser.defaultSuffix;
        entries.fileName = chooser.fileName;
        entries.setFilter(chooser.filterName, chooser.patterns, chooser.mimeTypes);
        entries.openFolder(chooser.folder);
    }
    onOpened: {
        if (chooser.saving) {
            nameField.forceActiveFocus();
            nameField.select(0, Math.max(0, nameField.text.lastIndexOf(".")) || nameField.text.length);
        } else {
            list.forceActiveFocus();
        }
    }
    // A question or a look at the disk still under way ends with the dialog.
    onClosed: {
        replaceDialog.close();
        entries.keep();
    }

    FileChooserModel {
        id: entries
        onChosen: file => {
            chooser.close();
            chooser.fileChosen(file);
        }
        onAskingToReplaceChanged: askingToReplace ? replaceDialog.open() : replaceDialog.close()
    }

    QuilletDialog {
        id: replaceDialog
        objectName: "replaceDialog"
        title: "Replace “" + entries.replaceName + "”?"
        // Joined, not filled in: a name may hold "%2" of its own.
        message: entries.replaceIsLink
                 ? "“" + entries.replaceName + "” in “" + entries.replaceFolderName
                   + "” is a link to another file. Replacing it overwrites the file it leads to."
                 : "A file named “" + entries.replaceName + "” is already in “" + entries.replaceFolderName
                   + "”. Replacing it overwrites what it holds."
        acceptText: qsTr("Replace")
        destructive: true
        onAccepted: entries.replace()
        onRejected: entries.keep()
    }

    QuilletTextField {
        id: nameField
        objectName: "chooserName"
        Layout.fillWidth: true
        visible: chooser.saving
        placeholderText: qsTr("File name")
        Accessible.name: qsTr("File name")
        text: entries.fileName
        onTextEdited: entries.fileName = text
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        ToolButton {
            objectName: "chooserUp"
            enabled: entries.canGoUp
            Accessible.name: qsTr("Enclosing folder")
            FocusRing {}
            implicitWidth: 28
            implicitHeight: 28
            contentItem: SymbolIcon {
                symbol: "chevron.up"
                color: QuilletPalette.textSecondary
                opacity: parent.enabled ? 1 : 0.4
            }
            background: Rectangle {
                radius: QuilletTheme.radiusSm
                color: parent.hovered ? QuilletPalette.surfaceMuted : "transparent"
            }
            onClicked: entries.goUp()
        }
        SymbolIcon { symbol: "folder"; color: QuilletPalette.textSecondary }
        Text {
            objectName: "chooserFolder"
            Layout.fillWidth: true
            text: entries.folderName
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.pixelSize: QuilletTheme.fontCallout
            font.weight: Font.Medium
            color: QuilletPalette.textPrimary
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 260
        radius: QuilletTheme.radiusMd
        color: QuilletPalette.background
        border.color: QuilletPalette.border
        clip: true

        ListView {
            id: list
            objectName: "chooserList"
            anchors.fill: parent
            anchors.margins: 4
            model: entries
            currentIndex: entries.currentIndex
            highlightFollowsCurrentItem: false
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            Keys.onUpPressed: entries.currentIndex = Math.max(0, entries.currentIndex - 1)
            Keys.onDownPressed: entries.currentIndex = Math.min(entries.count - 1, entries.currentIndex + 1)
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Backspace || (event.key === Qt.Key_Up && (event.modifiers & Qt.AltModifier))) {
                    entries.goUp();
                    event.accepted = true;
                }
            }
            onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)

            delegate: Rectangle {
                id: row
                required property int index
                required property string name
                required property bool isFolder
                readonly property bool current: ListView.isCurrentItem
                width: ListView.view.width - 8
                height: 32
                radius: QuilletTheme.radiusSm
                color: current ? QuilletPalette.accent
                               : rowMouse.containsMouse ? QuilletPalette.surfaceMuted : "transparent"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 8
                    SymbolIcon {
                        symbol: row.isFolder ? "folder" : "speaker.wave.2"
                        color: row.current ? QuilletPalette.onAccent : QuilletPalette.textSecondary
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: QuilletTheme.fontCallout
                        color: row.current ? QuilletPalette.onAccent : QuilletPalette.textPrimary
                    }
                }
                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        entries.currentIndex = row.index;
                        list.forceActiveFocus();
                    }
                    onDoubleClicked: entries.open(row.index)
                }
            }
        }
        Text {
            anchors.centerIn: parent
            visible: entries.count === 0 && !entries.isLoading
            text: qsTr("No files of these types here")
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textMuted
        }
    }

    Text {
        objectName: "chooserFilter"
        Layout.fillWidth: true
        text: entries.filterText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: QuilletTheme.fontCaption
        color: QuilletPalette.textSecondary
    }
}
