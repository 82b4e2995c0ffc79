import QtQuick
import QtTest
import Quillet

Item {
    id: root
    width: 800
    height: 400

    Component { id: recordingBanner; LiveRecordingBanner { width: 800 } }
    Component { id: updateBanner; UpdateBanner { width: 800 } }
    Component { id: mainWindowView; MainWindowView { width: 1000; height: 600 } }
    Component { id: slicedHost; ScreenHost { width: 1000; height: 600; asynchronous: true } }
    // Stands in for a finished data export waiting for its file.
    Component {
        id: readyExport
        QtObject {
            property url proposedFile: "file:///home/ada/Documents/quillet-export.json"
            property string proposedFileName: "quillet-export.json"
            property var answers: []
            function saveTo(file) { answers.push("saved " + file); }
            function cancelSave() { answers.push("cancelled"); }
        }
    }

    function findChild(item, name) {
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    TestCase {
        name: "Banners"
        when: windowShown

        function test_recordingTexts_data() {
            return [
                { tag: "running", paused: false, notice: "", target: "", title: "Recording…", subtitle: "Meeting", dot: 1.0 },
                { tag: "paused", paused: true, notice: "", target: "", title: "Recording paused", subtitle: "Meeting", dot: 0.5 },
                { tag: "system audio confirmed", paused: false, notice: "", target: "Zoom", title: "Recording…", subtitle: "Capturing Zoom + your mic", dot: 1.0 },
                { tag: "notice wins over paused", paused: true, notice: "The microphone stopped.", target: "Zoom", title: "Microphone capture stopped", subtitle: "The microphone stopped.", dot: -1 },
            ];
        }

        function test_recordingTexts(data) {
            const banner = createTemporaryObject(recordingBanner, root, {
                paused: data.paused, notice: data.notice, systemAudioTarget: data.target,
                useCaseLabel: "Meeting", elapsed: 3725, reduceMotion: true });
            compare(banner.title, data.title);
            compare(banner.subtitle, data.subtitle);
            compare(banner.hasNotice, data.dot < 0);
            if (data.dot >= 0)
                fuzzyCompare(banner.dotOpacity, data.dot, 0.001);
            compare(banner.pauseName, data.paused ? "Resume recording" : "Pause recording");
            compare(banner.pauseHint, data.paused ? "Resume" : "Pause");
            compare(banner.tint.a.toFixed(2), "0.08");
            verify(Qt.colorEqual(Qt.rgba(banner.tint.r, banner.tint.g, banner.tint.b, 1),
                                 data.dot < 0 ? QuilletPalette.danger : QuilletPalette.recordPulse));
        }

        // The dot swings between small and dim and large and bright only when
        // the banner came up recording with motion allowed; a banner that came
        // up paused keeps a still dot after the resume.
        function test_dotPulse_data() {
            return [
                { tag: "recording", paused: false, reduceMotion: false, pulses: true },
                { tag: "reduced motion", paused: false, reduceMotion: true, pulses: false },
                { tag: "came up paused", paused: true, reduceMotion: false, pulses: false },
            ];
        }

        function test_dotPulse(data) {
            const banner = createTemporaryObject(recordingBanner, root,
                { paused: data.paused, reduceMotion: data.reduceMotion });
            const dot = findChild(banner, "dot");
            compare(banner.pulse, true);
            banner.paused = false;
            if (data.pulses) {
                tryVerify(() => dot.opacity < 0.8 && dot.scale < 1.0, 3000);
                tryVerify(() => dot.opacity > 0.9 && dot.scale > 1.1, 3000);
                banner.paused = true;
                fuzzyCompare(dot.opacity, 0.5, 0.001);
                const still = dot.scale;
                wait(200);
                compare(dot.scale, still);
            } else {
                wait(600);
                fuzzyCompare(dot.opacity, 1.0, 0.001);
                fuzzyCompare(dot.scale, 1.15, 0.001);
            }
        }

        // The strip keeps one banner and shows it for each recording: each
        // recording's banner decides its pulse afresh, from that recording's
        // pause and the motion setting of the moment, whatever the last one did.
        function test_dotPulseIsDecidedForEachRecording_data() {
            return [
                { tag: "reduced motion, then allowed", paused: false, reduceMotion: true, nextReduceMotion: false, pulses: true },
                { tag: "came up paused, then recording", paused: true, reduceMotion: false, nextReduceMotion: false, pulses: true },
                { tag: "pulsing, then reduced motion", paused: false, reduceMotion: false, nextReduceMotion: true, pulses: false },
            ];
        }

        function test_dotPulseIsDecidedForEachRecording(data) {
            const banner = createTemporaryObject(recordingBanner, root,
                { visible: false, paused: data.paused, reduceMotion: data.reduceMotion });
            const dot = findChild(banner, "dot");
            banner.visible = true;
            tryCompare(banner, "pulse", true);
            banner.visible = false;
            banner.paused = false;
            banner.reduceMotion = data.nextReduceMotion;
            banner.visible = true;
            tryCompare(banner, "pulse", true);
            if (data.pulses) {
                tryVerify(() => dot.opacity < 0.8 && dot.scale < 1.0, 3000);
                tryVerify(() => dot.opacity > 0.9 && dot.scale > 1.1, 3000);
            } else {
                wait(600);
                fuzzyCompare(dot.opacity, 1.0, 0.001);
                fuzzyCompare(dot.scale, 1.15, 0.001);
            }
        }

        // Stop carries its symbol; the running time does not change width as it counts.
        function test_recordingStopAndTime() {
            const banner = createTemporaryObject(recordingBanner, root, { elapsed: 8 * 60 + 8, reduceMotion: true })
            compare(findChild(banner, "stopButton").symbol, "stop.circle.fill")
            const time = findChild(banner, "elapsed")
            compare(time.text, "8:08")
            banner.elapsed = 71
            compare(time.text, "1:11")
            const narrow = time.width
            banner.elapsed = 68
            compare(time.text, "1:08")
            compare(time.width, narrow)
        }

        function test_dataExportsAreSavedFromTheWindow() {
            // The window, not the settings screen, asks where an export goes,
            // one export at a time.
            const view = createTemporaryObject(mainWindowView, root);
            let dialog = null;
            for (let i = 0; i < view.data.length; ++i) {
                if (view.data[i].objectName === "exportDialog")
                    dialog = view.data[i];
            }
            verify(dialog);
            const first = createTemporaryObject(readyExport, root);
            const second = createTemporaryObject(readyExport, root);
            AppState.dataExportReadyToSave(first);
            AppState.dataExportReadyToSave(second);
            tryVerify(() => dialog.opened);
            compare(dialog.folder, "file:///home/ada/Documents");
            compare(dialog.fileName, first.proposedFileName);
            dialog.submit();
            tryCompare(first, "answers", ["saved file:///home/ada/Documents/quillet-export.json"]);
            tryVerify(() => dialog.opened);
            compare(dialog.pending, second);
            dialog.reject();
            compare(second.answers, ["cancelled"]);
            compare(dialog.pending, null);
        }

        function test_updateBannerTitle() {
            const banner = createTemporaryObject(updateBanner, root, { version: "2.1", notes: "Faster uploads" });
            compare(banner.title, "Quillet 2.1 is available");
        }

        // The update's version and notes come from its manifest, the captured
        // application's name from that application: what is drawn of them is
        // cut before layout, and the banner's own controls stay inside it.
        function test_outsideTextsAreCutBeforeLayout_data() {
            const longText = "x".repeat(20000);
            return [
                { tag: "update's version", component: updateBanner, properties: { version: "2." + longText },
                  text: "title", control: "downloadButton" },
                { tag: "update's notes", component: updateBanner, properties: { version: "2.1", notes: longText },
                  text: "notes", control: "downloadButton" },
                { tag: "captured application", component: recordingBanner,
                  properties: { systemAudioTarget: longText, reduceMotion: true }, text: "subtitle", control: "stopButton" },
            ];
        }

        function test_outsideTextsAreCutBeforeLayout(data) {
            const banner = createTemporaryObject(data.component, root, data.properties);
            const text = findChild(banner, data.text);
            verify(text.text.length <= PlainText.line + 40, "drawn: " + text.text.length + " characters");
            verify(text.text.indexOf("xxxx") >= 0);
            const control = findChild(banner, data.control);
            tryVerify(() => control.mapToItem(banner, control.width, 0).x <= banner.width,
                      1000, "the banner's control is pushed outside it");
            verify(text.mapToItem(banner, text.width, 0).x <= banner.width);
        }

        // The live screen is made on its first visit, not with the window, and
        // stays when the user goes elsewhere: a live recording goes on.
        function test_liveScreenMadeOnFirstVisit() {
            const view = createTemporaryObject(mainWindowView, root);
            const loader = findChild(findChild(view, "liveLayer"), "screenLoader");
            verify(loader);
            compare(loader.status, Loader.Null);
            view.model.startNewRecording();
            tryCompare(loader, "status", Loader.Ready);
            const screen = loader.item;
            verify(screen);
            view.model.deselect();
            verify(!view.model.isLiveSelected);
            compare(loader.item, screen);
            view.model.startNewRecording();
            compare(loader.item, screen);
        }

        // Once the window has settled the live screen is built without a
        // visit, so that the first visit finds it ready.
        function test_liveScreenBuiltAheadOfItsVisit() {
            const view = createTemporaryObject(mainWindowView, root, { liveBuildDelay: 10 });
            const loader = findChild(findChild(view, "liveLayer"), "screenLoader");
            // A slice a frame: slow on a loaded or sanitized machine.
            tryCompare(loader, "status", Loader.Ready, 20000);
            verify(!view.model.isLiveSelected);
            verify(!findChild(view, "liveLayer").visible);
        }

        // A live recording ends on the library: behind the live screen the
        // library is built a slice at a time, and coming back finds it there
        // and builds nothing.
        function test_libraryWaitsBehindTheLiveScreen() {
            const view = createTemporaryObject(mainWindowView, root);
            const loader = findChild(findChild(view, "sectionLayer"), "screenLoader");
            view.model.openAccountSettings();
            tryVerify(() => loader.status === Loader.Ready && String(loader.source).endsWith("SettingsView.qml"));
            view.model.startNewRecording();
            verify(loader.asynchronous, "the library behind the live screen is not built a slice at a time");
            tryVerify(() => loader.status === Loader.Ready && String(loader.source).endsWith("LibraryView.qml"),
                      20000, "the library was not built behind the live screen");
            const library = loader.item;
            view.model.openRecording("rec-1");
            verify(!view.model.isLiveSelected);
            compare(loader.item, library);
            verify(findChild(view, "sectionLayer").visible);
            // Another section is built at once, as it is shown.
            view.model.openAccountSettings();
            verify(!loader.asynchronous);
            compare(loader.status, Loader.Ready);
            verify(String(loader.source).endsWith("SettingsView.qml"));
        }

        // The sidebar is a split the user drags: it opens 240 wide and goes
        // no narrower than 220 nor wider than 300; the detail column takes the rest.
        function test_sidebarIsASplitTheUserDrags_data() {
            return [
                { tag: "wider", to: 280, width: 280 },
                { tag: "past the widest", to: 420, width: 300 },
                { tag: "past the narrowest", to: 100, width: 220 },
            ];
        }

        function test_sidebarIsASplitTheUserDrags(data) {
            const view = createTemporaryObject(mainWindowView, root);
            const sidebar = findChild(view, "sidebar");
            verify(sidebar, "no sidebar");
            tryCompare(sidebar, "width", 240);
            // Pointed at first, as a hand reaches the line before pressing it.
            mouseMove(view, 242, 300);
            mousePress(view, 242, 300);
            // Pressed 2 px right of the line: the line follows 2 px left of the pointer.
            mouseMove(view, (242 + data.to + 2) / 2, 300, -1, Qt.LeftButton);
            mouseMove(view, data.to + 2, 300, -1, Qt.LeftButton);
            mouseRelease(view, data.to + 2, 300);
            tryCompare(sidebar, "width", data.width);
            const strip = findChild(view, "bannerStrip");
            tryVerify(() => strip.mapToItem(view, 0, 0).x >= data.width
                      && strip.mapToItem(view, 0, 0).x <= data.width + 2
                      && strip.mapToItem(view, strip.width, 0).x === view.width,
                      1000, "the detail column does not take the rest of the window");
        }

        // Leaving a screen while it is still being built, at any point of
        // its build, lands on the next screen; the half-built one (the
        // library has menus) is not torn down mid-build.
        function test_leaveAScreenWhileItIsBuilt() {
            const view = createTemporaryObject(mainWindowView, root);
            for (let delay of [0, 1, 2, 4, 8, 16, 32, 64]) {
                const host = createTemporaryObject(slicedHost, root, { mainWindow: view.model, name: "library" });
                const loader = findChild(host, "screenLoader");
                wait(delay);
                host.name = "messages";
                tryVerify(() => loader.status === Loader.Ready && String(loader.source).endsWith("MessagesView.qml"),
                          20000, "landed on the messages at " + delay + " ms");
                host.destroy();
            }
        }

        function test_detailFillsColumnWithoutBanners() {
            const view = createTemporaryObject(mainWindowView, root);
            waitForRendering(view);
            const section = findChild(view, "sectionLayer");
            verify(section);
            compare(section.mapToItem(view, 0, 0).y, 0);
            compare(section.height, 600);
            verify(section.visible);
            const live = findChild(view, "liveLayer");
            verify(!live.visible);
            verify(!live.enabled);
            view.model.startNewRecording();
            verify(live.visible);
            verify(!section.visible);
        }
    }
}
