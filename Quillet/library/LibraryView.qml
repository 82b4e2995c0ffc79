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
                        Accessible.name: placeholderText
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
                    onDeleteFolderRequested: folder => dialogs.confirmFolderDelete(folder)
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: QuilletPalette.border }

                LibraryRecordingList {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    library: view.model
                    onRowMenuRequested: (recordingId, title, below) => dialogs.openRowMenu(recordingId, title, below)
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
    LibraryOverlays {
        anchors.fill: parent
        library: view.model
    }

    LibraryDialogs {
        id: dialogs
        anchors.fill: parent
        library: view.model
    }
}
