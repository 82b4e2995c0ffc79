import QtQuick
import Quillet

// Shows the screen another area provides under `name`, or its title alone
// while that screen is not part of the application yet.
Item {
    id: host
    property string name
    /// Handed to screens that declare a `mainWindow` property.
    property var mainWindow: null
    /// Further properties the screen is made with (its model, its services).
    property var screenProperties: ({})
    /// Further properties of particular screens, by the screen's name:
    /// ({ library: { … } }).
    property var screenPropertiesByName: ({})
    readonly property url screenUrl: Shell.screenUrl(name)
    readonly property bool built: screenUrl.toString() !== ""
    /// The height the loaded screen asks for; 0 until it is loaded.
    readonly property real screenImplicitHeight: loader.item ? loader.item.implicitHeight : 0
    /// The loaded screen; null until it is loaded.
    readonly property Item screen: loader.item

    /// Until the screen is first needed it is not made at all; once made it
    /// stays, needed or not.
    property bool needed: true
    onNeededChanged: if (needed && loader.status === Loader.Null) reload()
    /// Builds the screen a slice at a time between frames: for a screen
    /// built ahead of its first visit.
    property alias asynchronous: loader.asynchronous

    property bool completed: false
    // A screen still being built is never torn down mid-build: the menus of
    // a half-made screen crash as they are destroyed. The change waits until
    // the build is done.
    property bool reloadWhenBuilt: false

    function reload() {
        if (!completed || (!needed && loader.status === Loader.Null))
            return;
        if (loader.status === Loader.Loading) {
            reloadWhenBuilt = true;
            return;
        }
        reloadWhenBuilt = false;
        // Read the address from the name itself: this runs from onNameChanged,
        // possibly before the screenUrl binding has followed the new name.
        const url = Shell.screenUrl(name);
        if (url.toString() === "") {
            loader.source = "";
            return;
        }
        const properties = Object.assign({}, host.screenProperties, host.screenPropertiesByName[name]);
        if (mainWindow && (name === "library" || name === "ask"))
            properties.mainWindow = host.mainWindow;
        loader.setSource(url, properties);
    }
    onNameChanged: reload()
    Component.onCompleted: {
        completed = true;
        reload();
    }

    Loader {
        id: loader
        objectName: "screenLoader"
        anchors.fill: parent
        onStatusChanged: if (status !== Loader.Loading && host.reloadWhenBuilt) Qt.callLater(host.reload)
    }

    Text {
        objectName: "placeholderTitle"
        visible: !host.built
        anchors.centerIn: parent
        text: Shell.screenTitle(host.name)
        textFormat: Text.PlainText
        font.pixelSize: QuilletTheme.fontTitle2
        font.weight: Font.DemiBold
        color: QuilletPalette.textSecondary
    }
}
