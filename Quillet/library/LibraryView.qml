import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Quillet

// The library section: search and filter header, folder bar and dated list on
// the left; the selected recording or the home dashboard on the right. State
// and requests live in LibraryModel; this file draws and forwards input.
Rectangle {
    id: view
    /// The main window (MainWindowModel): owns the selection, which survives
    /// leaving the library, and switches to the live screen.
    property var mainWindow: null
    /// The service client; the application state's unless given.
    property var api: null
    property alias model: library

    color: QuilletPalette.background

    LibraryModel {
        id: library
        appState: AppState
        api: view.api
        // The shell's index of recordings for the desktop search.
        searchIndex: Shell.searchIndex
        selectedRecordingId: view.mainWindow ? view.mainWindow.selectedRecordingId : ""
        onSelectedRecordingIdChanged: {
            if (view.mainWindow && view.mainWindow.selectedRecordingId !== selectedRecordingId)
                view.mainWindow.selectedRecordingId = selectedRecordingId;
        }
        onErrorRaised: message => showToast(message, true)
        // Other views of the library reload through the shared token; this
        // one reloads itself as well.
        onLibraryChanged: AppState.renewLibraryRefreshToken()
        onApiChanged: reload()
        Component.onCompleted: reload()
    }

    // Layer 1: list column | detail pane
    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "listColumn"
            Layout.preferredWidth: 340
            Layout.fillHeight: true
            color: QuilletPalette.surface

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 12
                    spacing: 8
                    SymbolIcon { symbol: "magnifyingglass"; color: QuilletPalette.textMuted }
                    TextField {
                        id: searchField
                        objectName: "searchField"
                        Layout.fillWidth: true
                        placeholderText: qsTr("Search recordings")
                        placeholderTextColor: QuilletPalette.textMuted
                        color: QuilletPalette.textPrimary
                        font.pixelSize: QuilletTheme.fontBody
                        background: null
                        padding: 2
                        text: library.searchText
                        onTextEdited: library.searchText = text
                    }
                    ToolButton {
                        objectName: "clearSearch"
                        visible: library.searchText !== ""
                        Accessible.name: qsTr("Clear search")
                        contentItem: SymbolIcon { symbol: "xmark.circle.fill"; color: QuilletPalette.textMuted }
                        background: null
                        onClicked: library.searchText = ""
                    }
                    ToolButton {
                        objectName: "filterButton"
                        Accessible.name: qsTr("Filter by use case")
                        contentItem: SymbolIcon {
                            symbol: library.useCaseFilter === "" ? "line.3.horizontal.decrease.circle"
                                                                 : "line.3.horizontal.decrease.circle.fill"
                            color: library.useCaseFilter === "" ? QuilletPalette.textMuted : QuilletPalette.accent
                        }
                        background: null
                        onClicked: filterMenu.popup(this, 0, height)
                        Menu {
                            id: filterMenu
                            MenuItem { text: qsTr("All use cases"); onTriggered: library.useCaseFilter = "" }
                            MenuSeparator {}
                            Repeater {
                                model: Vocabularies.useCases()
                                MenuItem {
                                    text: modelData.label
                                    icon.name: Symbols.themeName(modelData.icon)
                                    icon.source: Symbols.source(modelData.icon)
                                    onTriggered: library.useCaseFilter = modelData.wire
                                }
                            }
                        }
                    }
                    ToolButton {
                        objectName: "importButton"
                        Accessible.name: qsTr("Import audio file")
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Import an existing audio file")
                        contentItem: SymbolIcon { symbol: "square.and.arrow.down"; color: QuilletPalette.textMuted }
                        background: null
                        onClicked: fileDialog.open()
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: QuilletPalette.border }
                FolderBar {
                    Layout.fillWidth: true
                    model: library
                    onDeleteFolderRequested: folder => {
                        folderDeleteDialog.folder = folder;
                        folderDeleteDialog.open();
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: QuilletPalette.border }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        objectName: "loadingIndicator"
                        anchors.centerIn: parent
                        running: visible
                        visible: library.isLoading && library.count === 0
                    }
                    EmptyLibraryState {
                        objectName: "emptyState"
                        anchors.fill: parent
                        visible: !library.isLoading && library.count === 0
                        hasFilter: library.hasFilter
                    }
                    ListView {
                        id: list
                        objectName: "recordingList"
                        anchors.fill: parent
                        visible: library.count > 0
                        model: library.rows
                        spacing: 10
                        topMargin: 12
                        bottomMargin: 12
                        leftMargin: 12
                        rightMargin: 12
                        clip: true
                        reuseItems: true
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        header: Item {
                            width: list.width - 24
                            implicitHeight: banner.implicitHeight
                            OnboardingBanner {
                                id: banner
                                width: parent.width
                            }
                        }
                        section.property: "section"
                        section.delegate: Text {
                            required property string section
                            width: list.width - 24
                            topPadding: 8
                            leftPadding: 4
                            rightPadding: 4
                            text: section
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontCaption
                            font.weight: Font.DemiBold
                            color: QuilletPalette.textMuted
                            Accessible.role: Accessible.Heading
                        }
                        delegate: RecordingCardRow {
                            id: row
                            required property var model
                            readonly property string recordingId: model.recordingId
                            title: model.title
                            useCaseLabel: model.useCaseLabel
                            useCaseIcon: model.useCaseIcon
                            dateText: model.dateText
                            durationText: model.durationText
                            status: model.status
                            accessibleLabel: model.accessibleLabel
                            width: list.width - 24
                            isSelected: library.selectedRecordingId === recordingId
                            TapHandler {
                                onTapped: library.selectedRecordingId = row.recordingId
                            }
                            TapHandler {
                                acceptedButtons: Qt.RightButton
                                onTapped: rowMenu.popup()
                            }
                            Menu {
                                id: rowMenu
                                MenuItem {
                                    text: qsTr("Rename")
                                    icon.name: Symbols.themeName("pencil")
                                    onTriggered: renameDialog.openFor(row.recordingId, row.title)
                                }
                                Menu {
                                    title: qsTr("Move to Folder")
                                    MenuItem {
                                        text: qsTr("No folder")
                                        onTriggered: library.move(row.recordingId, "")
                                    }
                                    Repeater {
                                        model: library.folders
                                        MenuItem {
                                            text: modelData.name
                                            onTriggered: library.move(row.recordingId, modelData.id)
                                        }
                                    }
                                }
                                MenuItem {
                                    text: qsTr("Copy Public Link")
                                    icon.name: Symbols.themeName("link")
                                    onTriggered: library.copyLink(row.recordingId)
                                }
                                MenuSeparator {}
                                MenuItem {
                                    text: qsTr("Delete")
                                    icon.name: Symbols.themeName("trash")
                                    onTriggered: deleteDialog.openFor(row.recordingId)
                                }
                            }
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: QuilletPalette.border }

        Loader {
            objectName: "detailPane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: library.selectedRecordingId === "" ? dashboardComponent : detailComponent
        }
    }

    Component {
        id: dashboardComponent
        HomeDashboardView {
            greeting: library.greeting(AppState.userName)
            recentRecordings: library.recentRecordings
            onStartRecording: if (view.mainWindow) view.mainWindow.startNewRecording()
            onImportRequested: fileDialog.open()
            onRecordingSelected: id => library.selectedRecordingId = id
        }
    }
    Component {
        id: detailComponent
        // The recording page; a new one for each selected recording.
        Item {
            id: detailHost
            property string shownId: ""
            function reopen() {
                pageLoader.active = false;
                shownId = library.selectedRecordingId;
                pageLoader.active = shownId !== "";
            }
            Component.onCompleted: reopen()
            Connections {
                target: library
                function onSelectedRecordingIdChanged() { detailHost.reopen() }
            }
            Loader {
                id: pageLoader
                objectName: "recordingPage"
                anchors.fill: parent
                active: false
                sourceComponent: RecordingDetailView {
                    recordingId: detailHost.shownId
                    canSelectRecording: true
                    onDeleted: {
                        library.selectedRecordingId = "";
                        library.reload();
                    }
                    onSelectRecording: id => library.selectedRecordingId = id
                }
            }
        }
    }

    // Drag and drop of a local file anywhere on the screen.
    DropArea {
        id: dropArea
        anchors.fill: parent
        onEntered: drag => drag.accepted = library.acceptsDrop(drag.urls)
        onDropped: drop => {
            if (library.importDropped(drop.urls))
                drop.accept(Qt.CopyAction);
        }
    }

    // Layer 2: drop overlay
    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        anchors.margins: 20
        visible: dropArea.containsDrag
        radius: 12
        color: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.08)
        border.color: QuilletPalette.accent
        border.width: 2
        RowLayout {
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon { symbol: "square.and.arrow.down"; color: QuilletPalette.accent; size: QuilletTheme.fontHeadline }
            Text {
                text: qsTr("Drop to import")
                font.pixelSize: QuilletTheme.fontHeadline
                font.weight: Font.DemiBold
                color: QuilletPalette.accent
            }
        }
    }

    // Layer 3: importing indicator
    Rectangle {
        objectName: "importingIndicator"
        anchors.centerIn: parent
        visible: library.isImporting
        width: importingColumn.implicitWidth + 32
        height: importingColumn.implicitHeight + 32
        radius: 10
        color: QuilletPalette.surface
        border.color: QuilletPalette.border
        ColumnLayout {
            id: importingColumn
            anchors.centerIn: parent
            spacing: 10
            Spinner { Layout.alignment: Qt.AlignHCenter; size: 16; color: QuilletPalette.textSecondary }
            Text {
                objectName: "importingText"
                text: library.importProgress >= 0
                      ? qsTr("Importing… %1%").arg(Math.floor(library.importProgress * 100))
                      : qsTr("Importing…")
                font.pixelSize: QuilletTheme.fontCaption
                color: QuilletPalette.textSecondary
            }
        }
    }

    // Layer 4: notice
    Rectangle {
        objectName: "toast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: library.toast !== "" ? 20 : -height
        opacity: library.toast !== "" ? 1 : 0
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        width: toastRow.implicitWidth + 32
        height: toastRow.implicitHeight + 20
        radius: 10
        color: QuilletPalette.surface
        border.width: 1
        border.color: library.toastIsError
                      ? Qt.rgba(QuilletPalette.danger.r, QuilletPalette.danger.g, QuilletPalette.danger.b, 0.4)
                      : "transparent"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toastText.text
        RowLayout {
            id: toastRow
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                visible: library.toastIsError
                symbol: "exclamationmark.triangle.fill"
                color: QuilletPalette.danger
            }
            Text {
                id: toastText
                text: library.toast
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCallout
                color: library.toastIsError ? QuilletPalette.danger : QuilletPalette.textPrimary
            }
        }
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Import an existing audio file")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Audio files (%1)").arg(library.audioFilePatterns())]
        onAccepted: library.importUrl(selectedFile)
    }

    Dialog {
        id: newFolderDialog
        objectName: "newFolderDialog"
        anchors.centerIn: parent
        modal: true
        visible: library.showNewFolderDialog
        onClosed: library.showNewFolderDialog = false
        padding: 24
        background: Rectangle { radius: 12; color: QuilletPalette.surface; border.color: QuilletPalette.border }
        ColumnLayout {
            spacing: 16
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("New Folder")
                font.pixelSize: QuilletTheme.fontTitle3
                font.weight: Font.DemiBold
                color: QuilletPalette.textPrimary
            }
            QuilletTextField {
                id: folderNameField
                Layout.preferredWidth: 280
                placeholderText: qsTr("Folder name")
                text: library.newFolderName
                onTextEdited: library.newFolderName = text
                Keys.onReturnPressed: if (library.canCreateFolder) library.createFolderFromDialog()
                Keys.onEscapePressed: library.showNewFolderDialog = false
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                QuilletSecondaryButton {
                    text: qsTr("Cancel")
                    onClicked: library.showNewFolderDialog = false
                }
                QuilletPrimaryButton {
                    text: qsTr("Create")
                    enabled: library.canCreateFolder
                    onClicked: library.createFolderFromDialog()
                }
            }
        }
        onOpened: folderNameField.forceActiveFocus()
    }

    Dialog {
        id: folderDeleteDialog
        property var folder: null
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete \"%1\"?").arg(folder ? folder.name : "")
        standardButtons: Dialog.Cancel
        onClosed: folder = null
        Label {
            text: qsTr("Recordings inside will be moved out, not deleted.")
            color: QuilletPalette.textSecondary
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("Delete")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    if (folderDeleteDialog.folder)
                        library.requestDeleteFolder(folderDeleteDialog.folder.id);
                    folderDeleteDialog.close();
                }
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    Dialog {
        id: renameDialog
        property string recordingId
        function openFor(id, title) {
            recordingId = id;
            renameField.text = title;
            open();
        }
        anchors.centerIn: parent
        modal: true
        title: qsTr("Rename recording")
        TextField {
            id: renameField
            width: 280
            placeholderText: qsTr("Title")
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("Save")
                enabled: renameField.text.trim() !== ""
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onAccepted: library.rename(recordingId, renameField.text)
    }

    Dialog {
        id: deleteDialog
        property string recordingId
        function openFor(id) {
            recordingId = id;
            open();
        }
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete this recording?")
        Label {
            width: 320
            wrapMode: Text.Wrap
            text: qsTr("This permanently deletes the recording, transcript, and summary. This can't be undone.")
            color: QuilletPalette.textSecondary
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("Delete")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    library.remove(deleteDialog.recordingId);
                    deleteDialog.close();
                }
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    Dialog {
        id: importErrorDialog
        anchors.centerIn: parent
        modal: true
        title: qsTr("Couldn't import file")
        visible: library.importError !== ""
        onClosed: library.importError = ""
        standardButtons: Dialog.Ok
        Label {
            width: 320
            wrapMode: Text.Wrap
            text: library.importError
            textFormat: Text.PlainText
        }
    }
}
