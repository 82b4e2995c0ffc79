import QtQuick
import Quillet

// The main window's content: the splash while the session is restored, the
// welcome screen while signed out, the main window while signed in.
Rectangle {
    id: root
    color: QuilletPalette.background

    // The library, the screen the main window opens on, is a tree of dozens
    // of types. Compiled when its screen host asks for it, they would hold
    // the interface thread for several frames; asked for here, the engine's
    // loader thread compiles them while the session comes back, and the host
    // finds them ready.
    readonly property var firstScreen: Qt.createComponent(Shell.screenUrl("library"), Component.Asynchronous)
    // The library makes its recording pane (the dashboard, the recording's
    // page) as it is made itself, and asks for it by address: compiled then,
    // its tree of types would stop the window for a frame or two just as the
    // library shows. Compiled here, the library finds it ready as well.
    readonly property var firstPane: Qt.createComponent(Shell.screenUrl("recordingPane"), Component.Asynchronous)
    readonly property bool screensCompiled: firstScreen.status !== Component.Loading
                                            && firstPane.status !== Component.Loading

    // The window's first frame carries its own costs (the backing store, the
    // first paint of every pixel); made with the main window in it, it would
    // hold the interface thread for both. The splash goes first.
    property bool firstFrameOut: false
    Connections {
        target: root.Window.window
        enabled: !root.firstFrameOut
        function onFrameSwapped() { root.firstFrameOut = true }
    }

    // The main window is hundreds of items: built in one go as the session
    // comes back, it would hold the window still for a large part of a
    // second. It is built a slice at a time between frames instead, the
    // splash shown until it is ready.
    Loader {
        id: screen
        objectName: "rootScreen"
        anchors.fill: parent
        asynchronous: true
        sourceComponent: AppState.authState === AppState.SignedIn
                         ? (!root.screensCompiled || !root.firstFrameOut ? null : mainWindow)
                       : AppState.authState === AppState.SignedOut ? welcome
                       : null
    }

    // Keys pressed while the splash shows stay with it: Tab went on into the
    // screen being built under it, before its lists had made their rows.
    LoadingSplash {
        objectName: "loadingSplash"
        anchors.fill: parent
        visible: screen.status !== Loader.Ready
        focus: visible
        Keys.onPressed: event => event.accepted = true
    }

    Component { id: mainWindow; MainWindowView {} }
    Component {
        id: welcome
        Item {
            ScreenHost {
                id: welcomeHost
                anchors.fill: parent
                name: "welcome"
                visible: built
            }
            // Until the sign-in screens exist: the brand alone.
            Column {
                visible: !welcomeHost.built
                anchors.centerIn: parent
                spacing: 24
                BrandMark { size: 96; anchors.horizontalCenter: parent.horizontalCenter }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Welcome to Quillet"
                    font.pixelSize: QuilletTheme.fontTitle
                    font.weight: Font.Bold
                    color: QuilletPalette.textPrimary
                }
            }
        }
    }
}
