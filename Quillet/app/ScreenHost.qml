import QtQuick
import Quillet

// Shows the screen another area provides under `name`, or its title alone
// while that screen is not part of the application yet.
Item {
    id: host
    property string name
    /// Handed to screens that declare a `mainWindow` property.
    property var mainWindow: null
    readonly property url screenUrl: Shell.screenUrl(name)
    readonly property bool built: screenUrl.toString() !== ""

    property bool completed: false

    function reload() {
        if (!completed)
            return;
        if (!built) {
            loader.source = "";
            return;
        }
        if (mainWindow && (name === "library" || name === "ask"))
            loader.setSource(screenUrl, { mainWindow: host.mainWindow });
        else
            loader.setSource(screenUrl, {});
    }
    onNameChanged: reload()
    Component.onCompleted: {
        completed = true;
        reload();
    }

    Loader {
        id: loader
        anchors.fill: parent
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
