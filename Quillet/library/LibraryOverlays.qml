import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// What lies over the library screen: the drop target with its overlay, the
// importing indicator and the notice.
Item {
    id: overlays
    required property LibraryScreen library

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
        width: Math.min(toastRow.implicitWidth, overlays.width - 40 - 32) + 32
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
}
