import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The page's actions, along its top edge: e-mail and regenerate the summary,
// export, share, share with a workspace and the public link.
Rectangle {
    id: bar
    required property RecordingDetailPage page
    readonly property RecordingDetailModel model: page.model
    readonly property var recording: model ? model.recording : null

    /// The Share button (`button`, where its menu opens): the page offers the
    /// recording's web address.
    signal shareRequested(Item button)

    /// Icons alone (names in the tooltips) where the titles would not fit.
    readonly property bool compact: width < 900

    implicitHeight: row.implicitHeight + 12
    color: QuilletPalette.background
    clip: true

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: QuilletPalette.border
    }

    RowLayout {
        id: row
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        ActionButton {
            objectName: "emailSummary"
            text: qsTr("Email Summary")
            symbol: "envelope"
            tip: qsTr("Email summary to yourself")
            onClicked: bar.page.emailSummaryLater()
        }
        ActionButton {
            objectName: "regenerateSummary"
            visible: !!bar.recording && bar.recording.transcriptStatus === "done"
            text: qsTr("Regenerate Summary")
            symbol: "arrow.clockwise"
            tip: qsTr("Re-run the AI summary from the transcript")
            onClicked: bar.page.regenerateSummaryLater()
        }
        ActionButton {
            id: exportButton
            objectName: "exportButton"
            text: qsTr("Export")
            symbol: "square.and.arrow.down"
            tip: qsTr("Export recording or download the original audio")
            onClicked: exportMenu.get().popup(exportButton, 0, exportButton.height)
            LazyPopup {
                id: exportMenu
                sourceComponent: QuilletMenu {
                    objectName: "exportMenu"
                    QuilletMenuItem { text: qsTr("Export as PDF"); onTriggered: bar.page.exportLater("pdf") }
                    QuilletMenuItem { text: qsTr("Export as Word (.docx)"); onTriggered: bar.page.exportLater("docx") }
                    QuilletMenuItem { text: qsTr("Export as Markdown"); onTriggered: bar.page.exportLater("md") }
                    MenuSeparator { visible: bar.model && bar.model.audioURLString !== ""; height: visible ? implicitHeight : 0 }
                    QuilletMenuItem {
                        objectName: "downloadAudio"
                        visible: bar.model && bar.model.audioURLString !== ""
                        text: qsTr("Download Audio")
                        onTriggered: bar.page.downloadAudioLater()
                    }
                }
            }
        }
        ActionButton {
            id: shareButton
            objectName: "shareButton"
            text: qsTr("Share")
            symbol: "square.and.arrow.up"
            tip: qsTr("Share this recording")
            onClicked: bar.shareRequested(shareButton)
        }
        ActionButton {
            id: workspaceButton
            objectName: "workspaceButton"
            visible: bar.page.orgs.length > 0
            text: qsTr("Share to Workspace")
            symbol: "person.3"
            tip: qsTr("Share this recording's memory with a workspace")
            onClicked: workspaceMenu.get().popup(workspaceButton, 0, workspaceButton.height)
            LazyPopup {
                id: workspaceMenu
                sourceComponent: QuilletMenu {
                    id: workspaces
                    objectName: "workspaceMenu"
                    readonly property var sharedOrgId: bar.recording ? bar.recording.sharedOrgId : null
                    Instantiator {
                        model: bar.page.orgs
                        delegate: QuilletMenuItem {
                            required property var modelData
                            symbol: workspaces.sharedOrgId === modelData.id ? "checkmark" : "person.3"
                            label: modelData.name
                            onTriggered: bar.page.shareToWorkspaceLater(modelData.id)
                        }
                        onObjectAdded: (index, object) => workspaces.insertItem(index, object)
                        onObjectRemoved: (index, object) => workspaces.removeItem(object)
                    }
                    QuilletMenuItem {
                        objectName: "stopSharing"
                        visible: !!workspaces.sharedOrgId
                        text: qsTr("Stop sharing")
                        symbol: "xmark"
                        destructive: true
                        onTriggered: bar.page.shareToWorkspaceLater("")
                    }
                }
            }
        }
        ActionButton {
            objectName: "publicLinkButton"
            // Its title is its state ("Copied!"), so it keeps it.
            titled: true
            visible: !!bar.model && bar.model.status === "ready"
            text: bar.page.publicLinkLabel
            symbol: "link"
            tip: bar.page.publicLinkTooltip
            onClicked: bar.page.copyPublicLinkLater()
        }
    }

    component ActionButton: ToolButton {
        id: button
        property string symbol
        property string tip
        property bool titled: !bar.compact
        /// A click puts the tip away until the pointer leaves, so the menu
        /// the click opens below it shows whole.
        property bool tipPutAway: false
        hoverEnabled: true
        onPressed: tipPutAway = true
        onHoveredChanged: if (!hovered) tipPutAway = false
        HoverTip {
            control: button
            shown: button.hovered && !button.tipPutAway
            label: button.titled ? button.tip : button.text + " — " + button.tip
        }
        Accessible.name: text
        padding: 6
        contentItem: RowLayout {
            spacing: 5
            SymbolIcon { symbol: button.symbol; size: 15; color: QuilletPalette.textSecondary }
            Text {
                visible: button.titled
                text: button.text
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontCallout
                color: QuilletPalette.textPrimary
            }
        }
        background: Rectangle {
            radius: 8
            color: button.hovered ? QuilletPalette.surfaceMuted : "transparent"
        }
        FocusRing { cornerRadius: 8 }
    }
}
