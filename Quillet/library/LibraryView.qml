import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The library section: search and filter header, folder bar and dated list on
// the left; the selected recording or the home dashboard on the right. State
// and requests live in the library's models (LibraryScreen: the list, the
// folders, the import, the row actions, the notice); this file draws and
// forwards input.
Rectangle {
    id: view
    /// The main window (MainWindowModel): owns the selection, which survives
    /// leaving the library, and switches to the live screen.
    property var mainWindow: null
    /// The service client; the application state's unless given.
    property var api: null
    property alias model: library
    /// The file of the right-hand pane (a RecordingPane): the selected
    /// recording's page, else the dashboard it is given. It is made with the
    /// screen and handed `list`, `dashboard` and `searchIndex`. Without one the
    /// right-hand side stays empty.
    property url recordingPane
    /// Where listed recordings are offered to the desktop's search (null
    /// without one).
    property QtObject searchIndex: null
    /// The recording page made ahead, if any (see RecordingPane).
    readonly property var sparePage: detailPane.item ? detailPane.item.sparePage : null

    /// The pane asks for an address to be opened in the browser.
    signal openUrlRequested(url address)
    /// A page that went is deleted and swept from the script heap: what it
    /// held can go back to the system now.
    signal pageSwept()

    function openImportDialog() {
        library.importer.chooseFileToImport();
    }

    color: QuilletPalette.background

    // The screen's first frame paints the whole window, in software, on the
    // interface thread. The detail pane is drawn on the frame after the
    // list's, so that the thread has a turn between the two halves.
    property bool paneShown: false
    Connections {
        id: firstFrame
        enabled: false
        target: view.Window.window
        function onFrameSwapped() {
            view.paneShown = true;
            firstFrame.enabled = false;
        }
    }
    Component.onCompleted: firstFrame.enabled = true

    LibraryScreen {
        id: library
        list.appState: AppState
        list.api: view.api
        // The index of recordings for the desktop search.
        list.searchIndex: view.searchIndex
        // Statuses in progress refresh only while someone can see them.
        list.shown: view.visible && view.Window.window !== null && view.Window.window.visible
            && view.Window.window.visibility !== Window.Minimized
        // Bound to the main window's selection, which other screens set too;
        // the screen changes it only through selectRecording and
        // clickRecording, which keep this binding.
        list.selectedRecordingId: view.mainWindow ? view.mainWindow.selectedRecordingId : ""
        list.onSelectedRecordingIdChanged: {
            if (view.mainWindow && view.mainWindow.selectedRecordingId !== library.list.selectedRecordingId)
                view.mainWindow.selectedRecordingId = library.list.selectedRecordingId;
        }
        // Other views of the library reload through the shared token; this
        // one reloads itself as well.
        importer.onLibraryChanged: AppState.renewLibraryRefreshToken()
        list.onApiChanged: if (view.loaded) library.list.reload()
        Component.onCompleted: view.loadOnceShown()
    }
    // Each screen is one visit: its first load runs when it is first shown
    // (a screen built ahead, behind another, waits until then).
    property bool loaded: false
    function loadOnceShown() {
        if (loaded || !visible)
            return;
        loaded = true;
        library.list.reload();
    }
    // So is the detail pane made: the selected recording's page loads when
    // the visit starts.
    property bool paneMade: false
    function makePaneOnceShown() {
        if (paneMade || !visible || recordingPane.toString() === "")
            return;
        paneMade = true;
        detailPane.setSource(recordingPane, {list: library.list, dashboard: dashboardComponent,
            searchIndex: view.searchIndex});
    }
    onVisibleChanged: {
        loadOnceShown();
        makePaneOnceShown();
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
                        // Searched for whole: the control's own limit (32,767
                        // characters) would cut a long paste without a word.
                        maximumLength: 2147483647
                        placeholderText: qsTr("Search recordings")
                        placeholderTextColor: QuilletPalette.textMuted
                        color: QuilletPalette.textPrimary
                        font.pixelSize: QuilletTheme.fontBody
                        background: null
                        padding: 2
                        text: library.list.searchText
                        onTextEdited: library.list.searchText = text
                    }
                    ToolButton {
                        objectName: "clearSearch"
                        visible: library.list.searchText !== ""
                        Accessible.name: qsTr("Clear search")
                        contentItem: SymbolIcon { symbol: "xmark.circle.fill"; color: QuilletPalette.textMuted }
                        background: null
                        FocusRing { cornerRadius: 6 }
                        onClicked: library.list.searchText = ""
                    }
                    ToolButton {
                        objectName: "filterButton"
                        Accessible.name: qsTr("Filter by use case")
                        contentItem: SymbolIcon {
                            symbol: library.list.useCaseFilter === "" ? "line.3.horizontal.decrease.circle"
                                                                      : "line.3.horizontal.decrease.circle.fill"
                            color: library.list.useCaseFilter === "" ? QuilletPalette.textMuted : QuilletPalette.accent
                        }
                        background: null
                        FocusRing { cornerRadius: 6 }
                        onClicked: filterMenu.get().popup(this, 0, height)
                        LazyPopup {
                            id: filterMenu
                            sourceComponent: QuilletMenu {
                                objectName: "filterMenu"
                                // No entry carries a mark: the button's filled
                                // face tells that a use case is chosen.
                                QuilletMenuItem {
                                    text: qsTr("All use cases")
                                    onTriggered: library.list.useCaseFilter = ""
                                }
                                MenuSeparator {}
                                Repeater {
                                    model: Vocabularies.useCases()
                                    QuilletMenuItem {
                                        text: modelData.label
                                        symbol: modelData.icon
                                        onTriggered: library.list.useCaseFilter = modelData.wire
                                    }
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
                        FocusRing { cornerRadius: 6 }
                        onClicked: view.openImportDialog()
                    }
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: QuilletPalette.border }
                FolderBar {
                    objectName: "folderBar"
                    Layout.fillWidth: true
                    model: library.folderList
                    onDeleteFolderRequested: folder => folderDeleteDialog.openFor(folder)
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: QuilletPalette.border }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        objectName: "loadingIndicator"
                        anchors.centerIn: parent
                        running: visible
                        visible: library.list.isLoading && library.list.count === 0
                    }
                    EmptyLibraryState {
                        objectName: "emptyState"
                        anchors.fill: parent
                        visible: !library.list.isLoading && library.list.count === 0 && library.list.loadError === ""
                        hasFilter: library.list.hasFilter
                    }
                    // A failed load is not an empty library: it says why and offers
                    // another try, above the rows it had when it had some.
                    LoadFailure {
                        id: loadFailure
                        objectName: "loadErrorState"
                        inline: library.list.count > 0
                        message: library.list.loadError
                        visible: message !== "" && !(library.list.isLoading && !inline)
                        anchors.centerIn: inline ? undefined : parent
                        anchors.top: inline ? parent.top : undefined
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.topMargin: 8
                        z: 1
                        width: Math.min(parent.width - 24, 320)
                        onRetry: library.list.reload()
                    }
                    ListView {
                        id: list
                        objectName: "recordingList"
                        anchors.fill: parent
                        anchors.topMargin: loadFailure.visible && loadFailure.inline ? loadFailure.height + 16 : 0
                        visible: library.list.count > 0
                        model: library.list.rows
                        spacing: 10
                        topMargin: 12
                        bottomMargin: 12
                        leftMargin: 12
                        rightMargin: 12
                        clip: true
                        reuseItems: true
                        activeFocusOnTab: true
                        // The arrows move the current row; Return or Space opens it.
                        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                        Keys.onReturnPressed: openCurrent()
                        Keys.onEnterPressed: openCurrent()
                        Keys.onSpacePressed: openCurrent()
                        function openCurrent() {
                            movedByUser = true;
                            if (currentItem && currentItem.recordingId !== undefined)
                                library.list.clickRecording(currentItem.recordingId);
                        }
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        // The welcome card, the section headings and the rows
                        // settle their heights in their own time after the list
                        // opens, and the list would keep its old place: until the
                        // user moves it, it stays at its top.
                        property bool movedByUser: false
                        onMovementStarted: movedByUser = true
                        Keys.onPressed: event => {
                            movedByUser = true;
                            event.accepted = false;
                        }
                        function holdTop() {
                            if (!movedByUser)
                                contentY = originY - topMargin;
                        }
                        // The rows settling their heights change which of
                        // them are on screen, too.
                        onOriginYChanged: {
                            holdTop();
                            rowsOnScreenTimer.start();
                        }
                        onContentHeightChanged: {
                            holdTop();
                            rowsOnScreenTimer.start();
                        }
                        // The model follows the statuses of the rows on screen
                        // alone; it is told again, a few times a second at
                        // most, as the list scrolls, resizes or changes its rows.
                        function tellRowsOnScreen() {
                            let first = -1;
                            let last = -1;
                            for (let y = 0; y < height && first < 0; y += 4)
                                first = indexAt(width / 2, contentY + y);
                            for (let y = height - 1; y >= 0 && last < 0; y -= 4)
                                last = indexAt(width / 2, contentY + y);
                            library.list.setRowsOnScreen(first, last);
                        }
                        Timer {
                            id: rowsOnScreenTimer
                            interval: 100
                            onTriggered: list.tellRowsOnScreen()
                        }
                        onContentYChanged: rowsOnScreenTimer.start()
                        onHeightChanged: rowsOnScreenTimer.start()
                        onCountChanged: rowsOnScreenTimer.start()
                        header: Item {
                            width: list.width - 24
                            implicitHeight: banner.implicitHeight
                            onHeightChanged: list.holdTop()
                            OnboardingBanner {
                                id: banner
                                objectName: "onboardingBanner"
                                width: parent.width
                                // Shift+Tab from its button comes back to the
                                // list's current row: the list itself would hand
                                // its focus straight back to the button.
                                backtabTarget: list.currentItem
                                // Gone, its button leaves the list's focus to the
                                // rows, not to itself out of sight.
                                onShownChanged: if (!shown && list.currentItem) list.currentItem.focus = true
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
                            Accessible.name: text
                        }
                        delegate: RecordingCardRow {
                            id: row
                            objectName: "recordingRow"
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
                            isSelected: library.list.selectedRecordingId === recordingId
                            // Rows are made only near the screen: one of the last
                            // half page loaded being made means the reader nears
                            // the end, so the next page is asked for while a
                            // steady scroll still has rows to go.
                            readonly property bool nearEnd: model.index >= list.count - 50
                            onNearEndChanged: if (nearEnd) library.list.loadMore()
                            Component.onCompleted: if (nearEnd) library.list.loadMore()
                            // The row itself has the keyboard: not while the
                            // welcome card's button above the rows has it.
                            FocusRing {
                                gap: 0
                                cornerRadius: row.radius
                                shown: row.ListView.isCurrentItem && row.activeFocus
                            }
                            TapHandler {
                                onTapped: {
                                    list.currentIndex = row.model.index;
                                    list.forceActiveFocus();
                                    library.list.clickRecording(row.recordingId);
                                }
                            }
                            TapHandler {
                                acceptedButtons: Qt.RightButton
                                onTapped: rowMenu.openFor(row.recordingId, row.title)
                            }
                        }
                    }
                }
            }
        }
        Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: QuilletPalette.border }

        Loader {
            id: detailPane
            objectName: "detailPane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: view.paneShown
            Component.onCompleted: view.makePaneOnceShown()
        }
        Connections {
            target: detailPane.item
            function onOpenUrlRequested(address) { view.openUrlRequested(address) }
            function onPageSwept() { view.pageSwept() }
        }
    }

    Component {
        id: dashboardComponent
        HomeDashboardView {
            id: home
            // Worked out again each time the dashboard is drawn, so it
            // follows the clock with no timer of its own.
            property int framesDrawn: 0
            greeting: {
                home.framesDrawn;
                return library.list.greeting(AppState.userName);
            }
            Connections {
                target: home.Window.window
                enabled: home.visible
                function onFrameSwapped() { home.framesDrawn += 1 }
            }
            recentRecordings: library.list.recentRecordings
            onStartRecording: if (view.mainWindow) view.mainWindow.startNewRecording()
            onImportRequested: view.openImportDialog()
            onRecordingSelected: id => library.list.selectRecording(id)
        }
    }
    // Drag and drop of a local file anywhere on the screen.
    DropArea {
        id: dropArea
        anchors.fill: parent
        onEntered: drag => drag.accepted = library.importer.acceptsDrop(drag.urls)
        onDropped: drop => {
            if (library.importer.importDropped(drop.urls))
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
        // Edged on its inside by a dashed line 2 wide: dashes of 6, gaps of 4;
        // made only while a drag is over the screen.
        Loader {
            anchors.fill: parent
            active: parent.visible
            sourceComponent: Canvas {
                objectName: "dropOverlayEdge"
                readonly property color lineColor: QuilletPalette.accent
                readonly property real lineWidth: 2
                readonly property var dashes: [6, 4]
                onLineColorChanged: requestPaint()
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    ctx.strokeStyle = lineColor;
                    ctx.lineWidth = lineWidth;
                    // The pattern is measured in line widths.
                    ctx.setLineDash(dashes.map(length => length / lineWidth));
                    const inset = lineWidth / 2;
                    const r = 12 - inset;
                    ctx.beginPath();
                    ctx.roundedRect(inset, inset, width - lineWidth, height - lineWidth, r, r);
                    ctx.stroke();
                }
            }
        }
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
        visible: library.importer.isImporting
        width: importingColumn.implicitWidth + 32
        height: importingColumn.implicitHeight + 32
        radius: 10
        color: QuilletPalette.surface
        // The platform's default drop shadow: black at a third, radius 6.
        ShadowBox {
            objectName: "importingShadow"
            z: -1
            anchors.fill: parent
            cornerRadius: 10
            shadowColor: Qt.rgba(0, 0, 0, 0.33)
            blur: 6
        }
        ColumnLayout {
            id: importingColumn
            anchors.centerIn: parent
            spacing: 10
            Spinner { Layout.alignment: Qt.AlignHCenter; size: 16; color: QuilletPalette.textSecondary }
            Text {
                objectName: "importingText"
                text: qsTr("Importing…")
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
        anchors.bottomMargin: library.notice.toast !== "" ? 20 : -height
        opacity: library.notice.toast !== "" ? 1 : 0
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        // The text is shown whole: a long one wraps within the window.
        width: Math.min(toastRow.implicitWidth, view.width - 40 - 32) + 32
        height: toastRow.implicitHeight + 20
        radius: 10
        color: QuilletPalette.surface
        ShadowBox {
            objectName: "toastShadow"
            z: -1
            anchors.fill: parent
            cornerRadius: 10
            shadowColor: Qt.rgba(0, 0, 0, 0.15)
            blur: 8
            offsetY: 2
        }
        border.width: 1
        border.color: library.notice.toastIsError
                      ? Qt.rgba(QuilletPalette.danger.r, QuilletPalette.danger.g, QuilletPalette.danger.b, 0.4)
                      : "transparent"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toastText.text
        RowLayout {
            id: toastRow
            anchors.centerIn: parent
            width: parent.width - 32
            spacing: 6
            SymbolIcon {
                visible: library.notice.toastIsError
                symbol: "exclamationmark.triangle.fill"
                color: QuilletPalette.danger
            }
            Text {
                id: toastText
                objectName: "toastText"
                Layout.fillWidth: true
                text: library.notice.toast
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.pixelSize: QuilletTheme.fontCallout
                color: library.notice.toastIsError ? QuilletPalette.danger : QuilletPalette.textPrimary
            }
        }
    }

    // Shown only where the desktop has no file chooser of its own.
    FileChooserDialog {
        id: fileDialog
        objectName: "importDialog"
        title: library.importer.importTitle
        // Never the folder the app happened to be started from.
        folder: library.importer.importFolder()
        filterName: library.importer.importFilterName
        mimeTypes: library.importer.importMediaTypes
        visible: library.importer.showFileImporter
        onClosed: library.importer.showFileImporter = false
        onFileChosen: file => library.importer.importUrl(file)
    }

    QuilletDialog {
        id: newFolderDialog
        objectName: "newFolderDialog"
        title: qsTr("New Folder")
        acceptText: qsTr("Create")
        acceptEnabled: library.folderList.canCreateFolder
        closesOnAccept: false
        textWidth: 280
        visible: library.folderList.showNewFolderDialog
        onClosed: library.folderList.showNewFolderDialog = false
        onAccepted: library.folderList.createFolderFromDialog()
        onOpened: folderNameField.forceActiveFocus()
        QuilletTextField {
            id: folderNameField
            Layout.fillWidth: true
            placeholderText: qsTr("Folder name")
            text: library.folderList.newFolderName
            onTextEdited: library.folderList.newFolderName = text
        }
    }

    QuilletDialog {
        id: folderDeleteDialog
        objectName: "folderDeleteDialog"
        property var folder: null
        function openFor(folder) {
            folderDeleteDialog.folder = folder;
            open();
        }
        title: qsTr("Delete \"%1\"?").arg(folder ? folder.name : "")
        message: qsTr("Recordings inside will be moved out, not deleted.")
        acceptText: qsTr("Delete")
        destructive: true
        onAccepted: if (folder) library.folderList.requestDeleteFolder(folder.id)
        onClosed: folder = null
    }

    // One menu for every row, made once: rows are made and thrown away as the
    // list scrolls and reloads, and Qt 6.4 crashes when anything thrown away
    // half made holds a menu with a submenu. For the same reason its folder
    // submenu joins it only once the screen is whole: a user may leave the
    // library before it is.
    QuilletMenu {
        id: rowMenu
        objectName: "rowMenu"
        property string recordingId
        property string recordingTitle
        function openFor(id, title) {
            recordingId = id;
            recordingTitle = title;
            popup();
        }
        QuilletMenuItem {
            text: qsTr("Rename")
            symbol: "pencil"
            onTriggered: renameDialog.openFor(rowMenu.recordingId, rowMenu.recordingTitle)
        }
        QuilletMenuItem {
            text: qsTr("Copy Public Link")
            symbol: "link"
            onTriggered: library.actions.copyLink(rowMenu.recordingId)
        }
        MenuSeparator {}
        QuilletMenuItem {
            text: qsTr("Delete")
            symbol: "trash"
            destructive: true
            onTriggered: deleteDialog.openFor(rowMenu.recordingId)
        }
        Component.onCompleted: insertMenu(1, folderMenu.createObject(rowMenu))
    }
    Component {
        id: folderMenu
        QuilletMenu {
            title: qsTr("Move to Folder")
            QuilletMenuItem {
                text: qsTr("No folder")
                onTriggered: library.actions.move(rowMenu.recordingId, "", "", rowMenu.recordingTitle)
            }
            // The folders' items are made while the menu is open: a library
            // of thousands of folders makes none of them until asked.
            Repeater {
                model: rowMenu.visible ? library.folderList.folders : []
                QuilletMenuItem {
                    label: modelData.name
                    onTriggered: library.actions.move(rowMenu.recordingId, modelData.id, modelData.name,
                                                      rowMenu.recordingTitle)
                }
            }
        }
    }

    QuilletDialog {
        id: renameDialog
        objectName: "renameDialog"
        property string recordingId
        function openFor(id, title) {
            recordingId = id;
            renameField.text = title;
            open();
            renameField.forceActiveFocus();
            renameField.selectAll();
        }
        title: qsTr("Rename recording")
        acceptText: qsTr("Save")
        acceptEnabled: renameField.text.trim() !== ""
        onAccepted: library.actions.rename(recordingId, renameField.text)
        QuilletTextField {
            id: renameField
            objectName: "renameField"
            Layout.fillWidth: true
            placeholderText: qsTr("Title")
        }
    }

    QuilletDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property string recordingId
        function openFor(id) {
            recordingId = id;
            open();
        }
        title: qsTr("Delete this recording?")
        message: qsTr("This permanently deletes the recording, transcript, and summary. This can't be undone.")
        acceptText: qsTr("Delete")
        destructive: true
        onAccepted: library.actions.remove(recordingId)
    }

    QuilletDialog {
        id: importErrorDialog
        objectName: "importErrorDialog"
        title: qsTr("Couldn't import file")
        message: library.importer.importError
        cancelText: ""
        visible: library.importer.importError !== ""
        onClosed: library.importer.importError = ""
    }
}
