import QtQuick
import Quillet

// The library's right-hand pane: `dashboard` while no recording is selected,
// else the selected recording's page, a new one for each recording chosen.
// A page is made ahead in idle time so that the next choice shows at once.
Loader {
    id: pane
    /// The library's list (LibraryModel): the selection and what each
    /// recording was listed as.
    required property LibraryModel list
    /// What the pane shows while no recording is selected.
    property Component dashboard: null
    /// Where listed recordings are offered to the desktop's search, handed to
    /// each page (null without one).
    property QtObject searchIndex: null

    /// A page asks for an address to be opened in the browser.
    signal openUrlRequested(url address)
    /// A page that went is deleted and swept from the script heap: what it
    /// held can go back to the system now.
    signal pageSwept()

    sourceComponent: pane.list.selectedRecordingId === "" ? pane.dashboard : detailComponent

    // A recording's page holds a few hundred items, made a slice at a time
    // between frames. One is made ahead in idle time, with no recording, and
    // the next recording chosen is shown in it: its requests then find the
    // interface free when their answers come.
    property var sparePage: null
    property var spareIncubator: null
    function makeSparePage() {
        if (pane.sparePage || pane.spareIncubator)
            return;
        // Made at the size it will show at, and kept at it.
        const incubator = recordingPageComponent.incubateObject(null, {visible: false,
            width: Qt.binding(() => pane.width), height: Qt.binding(() => pane.height)});
        const settle = function() {
            if (incubator.status === Component.Loading)
                return;
            pane.spareIncubator = null;
            if (incubator.status === Component.Ready)
                pane.sparePage = incubator.object;
        };
        if (incubator.status === Component.Loading) {
            pane.spareIncubator = incubator;
            incubator.onStatusChanged = settle;
        } else {
            settle();
        }
    }
    function takeSparePage() {
        const page = pane.sparePage;
        pane.sparePage = null;
        spareTimer.restart();
        return page;
    }
    Timer {
        id: spareTimer
        interval: 1000
        running: true
        onTriggered: pane.makeSparePage()
    }
    Component.onDestruction: {
        if (pane.spareIncubator)
            pane.spareIncubator.forceCompletion();
        if (pane.sparePage)
            pane.sparePage.destroy();
    }

    Component {
        id: recordingPageComponent
        RecordingDetailView {
            id: recordingPage
            Connections {
                target: recordingPage.model
                function onStatusChanged() { pane.list.noteStatus(recordingPage.recordingId, recordingPage.model.status) }
            }
            canSelectRecording: true
            searchIndex: pane.searchIndex
            onOpenUrlRequested: address => pane.openUrlRequested(address)
            onDeleted: {
                pane.list.selectRecording("");
                pane.list.reload();
            }
            onSelectRecording: id => pane.list.selectRecording(id)
        }
    }

    Component {
        id: detailComponent
        // The recording page; a new one for each selected recording: the one
        // made ahead when there is one, else one made now.
        Item {
            id: detailHost
            property string shownId: ""
            // A page made ahead belongs to the script engine: this reference
            // keeps it alive while it is shown.
            property var spareShown: null
            // The page shown before, out of the window and on its way out.
            property var leaving: null
            // Whether a page was shown.
            function dropPage() {
                const shown = pageLoader.active || !!spareShown;
                pageLoader.active = false;
                // Out of the window at once, deleted a moment later.
                if (spareShown) {
                    spareShown.parent = null;
                    spareShown.visible = false;
                    spareShown.objectName = "";
                    if (leaving)
                        leaving.destroy();
                    leaving = spareShown;
                }
                spareShown = null;
                return shown;
            }
            // Gives a page its recording: what it was listed as first, which
            // the page reads as its recording is set.
            function present(page) {
                page.preload = recordingPreload;
                page.listedStatus = pane.list.statusOf(shownId);
                page.recordingId = shownId;
            }
            function reopen() {
                const dropped = dropPage();
                shownId = pane.list.selectedRecordingId;
                recordingPreload.begin(shownId, pane.list.statusOf(shownId));
                // The next page takes the place of the one before in the same
                // frame: the pane never shows bare between two recordings.
                openPage();
                if (dropped) {
                    afterDrop.step = 0;
                    afterDrop.restart();
                }
            }
            // A page gone leaves its script objects (its transcript among
            // them) to the script engine, which sweeps them all in one go the
            // next time it runs short of room: left to itself, while the next
            // page makes its parts or takes its content. So the page shown
            // before is deleted, then swept, a frame apart each, rather than
            // in one frame with the next page's work; a frame later what it
            // held goes back to the system, which the heap would otherwise
            // keep for good.
            Timer {
                id: afterDrop
                property int step: 0
                interval: 16
                repeat: true
                onTriggered: {
                    if (step === 0) {
                        if (detailHost.leaving)
                            detailHost.leaving.destroy();
                        detailHost.leaving = null;
                    } else if (step === 1) {
                        gc();
                    } else {
                        stop();
                        pane.pageSwept();
                    }
                    ++step;
                }
            }
            function openPage() {
                if (shownId === "")
                    return;
                const spare = pane.takeSparePage();
                if (!spare) {
                    pageLoader.active = true;
                    return;
                }
                spare.objectName = "recordingPage";
                spare.parent = detailHost;
                // The host's anchors hold it now, not the pane's size.
                spare.width = detailHost.width;
                spare.height = detailHost.height;
                spare.anchors.fill = detailHost;
                spare.visible = true;
                spareShown = spare;
                present(spare);
            }
            // The page's requests leave as the recording is chosen.
            RecordingPreload {
                id: recordingPreload
                appState: AppState
            }
            Component.onCompleted: reopen()
            Component.onDestruction: {
                dropPage();
                if (leaving)
                    leaving.destroy();
            }
            Connections {
                target: pane.list
                function onSelectedRecordingIdChanged() { detailHost.reopen() }
            }
            Loader {
                id: pageLoader
                objectName: active ? "recordingPage" : ""
                anchors.fill: parent
                active: false
                // Made a slice at a time between frames: a page holds a few
                // hundred items, which made at once would stall the window.
                asynchronous: true
                sourceComponent: recordingPageComponent
                onLoaded: detailHost.present(item)
            }
        }
    }
}
