import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillet

// Every confirmation, question and message of the app: a title, an optional
// message, optional fields (the default content) and a row of at most two
// buttons, "Cancel" and the action, drawn like the rest of the app. Escape and
// "Cancel" reject; the action button and Return (fields leave it to the
// dialog) accept when `acceptEnabled`. Titles and messages are plain text: they can carry
// names from the service.
Dialog {
    id: dialog
    property string message
    property string acceptText: qsTr("OK")
    /// The text of the rejecting button; no such button when empty.
    property string cancelText: qsTr("Cancel")
    /// The action destroys something: its button is drawn in the danger colour.
    property bool destructive: false
    property bool acceptEnabled: true
    /// False when the owner closes the dialog itself once its request is
    /// through (it stays up to show a failure); `accepted` is still emitted.
    property bool closesOnAccept: true
    /// The width of the message and of the fields.
    property real textWidth: 320
    default property alias fields: fieldColumn.data

    /// Accepts when the action is allowed, as the action button and Return do.
    function submit() {
        if (!acceptEnabled)
            return;
        if (closesOnAccept)
            accept();
        else
            accepted();
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    header: null
    footer: null
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
    background: Rectangle {
        radius: QuilletTheme.radiusLg
        color: QuilletPalette.surface
        border.color: QuilletPalette.borderStrong
    }

    contentItem: ColumnLayout {
        spacing: 16
        // Text fields pass Return on after their own `accepted`.
        Keys.onReturnPressed: dialog.submit()
        Keys.onEnterPressed: dialog.submit()
        Text {
            objectName: "dialogTitle"
            Layout.preferredWidth: dialog.textWidth
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: QuilletTheme.fontTitle3
            font.weight: Font.DemiBold
            color: QuilletPalette.textPrimary
        }
        Text {
            objectName: "dialogMessage"
            Layout.preferredWidth: dialog.textWidth
            visible: dialog.message !== ""
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: QuilletTheme.fontCallout
            color: QuilletPalette.textSecondary
        }
        ColumnLayout {
            id: fieldColumn
            Layout.preferredWidth: dialog.textWidth
            visible: children.length > 0
            spacing: 12
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10
            QuilletSecondaryButton {
                objectName: "dialogCancel"
                visible: dialog.cancelText !== ""
                text: dialog.cancelText
                onClicked: dialog.reject()
            }
            QuilletPrimaryButton {
                objectName: "dialogAccept"
                text: dialog.acceptText
                enabled: dialog.acceptEnabled
                tint: dialog.destructive ? QuilletPalette.danger : "transparent"
                onClicked: dialog.submit()
            }
        }
    }
}
