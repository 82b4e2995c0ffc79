import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// What a signed-in user sees: the sidebar, and the selected section's screen
// under the banner strip. The live screen stays in place under the others so
// a live recording goes on while the user looks elsewhere.
Item {
    id: view

    MainWindowModel {
        id: model
        appState: AppState
    }
    readonly property alias model: model

    // The live screen is not made with the window: its types are compiled
    // on the engine's loader thread meanwhile, and it is built a slice at a
    // time once the window has settled (or at once on an earlier visit), so
    // that neither the start nor the first visit waits for it.
    readonly property var liveScreenType: Qt.createComponent(Shell.screenUrl("live"), Component.Asynchronous)
    /// Milliseconds from the window's start to the live screen's build.
    property int liveBuildDelay: 1500
    property bool settled: false
    Timer {
        interval: view.liveBuildDelay
        running: true
        onTriggered: view.settled = true
    }

    Binding {
        target: Window.window
        property: "title"
        value: model.windowTitle !== "" ? model.windowTitle + " — Quillet" : "Quillet"
        when: Window.window !== null
        restoreMode: Binding.RestoreValue
    }

    DataExportSaveDialog {}

    // The user drags the line between the sidebar and the detail column.
    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal
        handle: Rectangle {
            implicitWidth: 1
            color: QuilletPalette.border
            // A line one pixel wide, caught a few pixels either side.
            containmentMask: grip
            Item {
                id: grip
                x: -3
                width: 7
                height: parent.height
            }
        }

        Sidebar {
            objectName: "sidebar"
            model: model
            SplitView.preferredWidth: 240
            SplitView.minimumWidth: 220
            SplitView.maximumWidth: 300
        }
        ColumnLayout {
            SplitView.fillWidth: true
            spacing: 0

            BannerStrip {
                objectName: "bannerStrip"
                Layout.fillWidth: true
                Layout.fillHeight: false
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true

                ScreenHost {
                    id: liveLayer
                    objectName: "liveLayer"
                    anchors.fill: parent
                    name: "live"
                    needed: model.isLiveSelected || view.settled
                    asynchronous: true
                    // Made ahead, it is out of sight from its first moment.
                    screenProperties: ({ shown: model.isLiveSelected })
                    // Hidden behind the others it is out of the accessibility
                    // tree too, not just out of sight.
                    visible: model.isLiveSelected
                    enabled: model.isLiveSelected
                }
                // The live screen is told when it is in front.
                Binding {
                    target: liveLayer.screen
                    property: "shown"
                    value: model.isLiveSelected
                    when: liveLayer.screen !== null
                }
                // Behind the live screen a new library is built a slice at a
                // time: a live recording ends on the library, which is then
                // there already. The one left for the live screen goes with
                // its search, filter and rows: every visit starts afresh.
                ScreenHost {
                    id: sectionLayer
                    objectName: "sectionLayer"
                    anchors.fill: parent
                    visible: !model.isLiveSelected
                    mainWindow: model
                    // The library is handed its recording pane and the
                    // desktop search's index; what it asks of the shell is
                    // answered below.
                    screenPropertiesByName: ({ library: { recordingPane: Shell.screenUrl("recordingPane"),
                                                          searchIndex: Shell.searchIndex } })
                    // Name and way of building change together.
                    readonly property var wanted: model.isLiveSelected ? { name: "library", behind: true }
                                                                       : { name: model.shownSection, behind: false }
                    function follow() {
                        if (wanted.behind && name === wanted.name)
                            name = "";
                        asynchronous = wanted.behind;
                        name = wanted.name;
                    }
                    onWantedChanged: follow()
                    Component.onCompleted: follow()
                }
                Connections {
                    target: sectionLayer.screen
                    ignoreUnknownSignals: true
                    function onOpenUrlRequested(address) { Shell.openUrl(address) }
                    function onPageSwept() { Shell.releaseFreedMemory() }
                }
            }
        }
    }
}
