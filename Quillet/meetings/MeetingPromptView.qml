import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillet

// The "Record this meeting?" card: the meeting application's icon, the
// meeting's name, "Record" and "Not now", and a tint behind the content that
// shrinks from full width to nothing over the prompt's lifetime.
Item {
    id: card
    required property MeetingPromptModel prompt
    property real cardWidth: 330
    // The part of the lifetime left; the countdown animates it to 0.
    property real remaining: 1.0
    readonly property bool reducedMotion: Appearance.reducedMotion

    implicitWidth: cardWidth
    implicitHeight: column.implicitHeight + 28
    Accessible.role: Accessible.Grouping
    Accessible.name: prompt.accessibleLabel
    // Holds the keys once the panel has the focus: Tab goes on to the
    // buttons. Escape does nothing here: the prompt is answered only by its
    // buttons or its time running out.
    focus: true

    ShadowBox {
        anchors.fill: parent
        cornerRadius: 16
        shadowColor: QuilletTheme.shadowPanel.color
        blur: QuilletTheme.shadowPanel.radius
        offsetX: QuilletTheme.shadowPanel.x
        offsetY: QuilletTheme.shadowPanel.y
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: QuilletPalette.surface
    }
    // The tint keeps the card's rounded left corners: a card-sized rounded
    // shape seen through a window that shrinks towards the leading edge.
    Item {
        objectName: "countdownTint"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: card.width * card.remaining
        clip: true
        Rectangle {
            width: card.width
            height: parent.height
            radius: 16
            color: QuilletPalette.accentSoft
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.color: QuilletPalette.border
        border.width: 1
    }

    NumberAnimation {
        id: countdown
        target: card
        property: "remaining"
        to: 0
        duration: card.prompt.secondsToLive * 1000
        easing.type: Easing.Linear
    }
    Component.onCompleted: {
        if (prompt.secondsToLive > 0 && !reducedMotion)
            countdown.start()
    }

    component PromptButton: AbstractButton {
        id: b
        property color fill
        property color ink
        property bool showDot: false
        Layout.fillWidth: true
        implicitHeight: label.implicitHeight + 12
        Accessible.name: text
        // Plain: drawn the same while pressed.
        background: Rectangle { radius: 8; color: b.fill }
        Keys.onReturnPressed: b.clicked()
        Keys.onEnterPressed: b.clicked()
        FocusRing { cornerRadius: 8 }
        contentItem: Item {
            implicitHeight: label.implicitHeight
            Row {
                anchors.centerIn: parent
                spacing: 5
                Rectangle {
                    visible: b.showDot
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7; height: 7; radius: 3.5
                    color: QuilletPalette.recordPulse
                }
                Text {
                    id: label
                    text: b.text
                    textFormat: Text.PlainText
                    color: b.ink
                    font.pixelSize: 12
                    font.weight: b.showDot ? Font.DemiBold : Font.Normal
                }
            }
        }
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14 }
        spacing: 12

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Item {
                Layout.preferredWidth: 26
                Layout.preferredHeight: 26
                readonly property bool hasAppIcon: card.prompt.appIcon !== "" && (appImage.status === Image.Ready
                                                                                  || appThemed.status === Image.Ready)
                Image {
                    id: appImage
                    objectName: "appIcon"
                    anchors.fill: parent
                    visible: status === Image.Ready
                    source: card.prompt.appIcon.startsWith("/") ? "file://" + card.prompt.appIcon : ""
                    sourceSize: Qt.size(52, 52)
                    fillMode: Image.PreserveAspectFit
                }
                IconImage {
                    id: appThemed
                    anchors.fill: parent
                    visible: !appImage.visible && status === Image.Ready
                    name: card.prompt.appIcon.startsWith("/") ? "" : card.prompt.appIcon
                    sourceSize: Qt.size(52, 52)
                    fillMode: Image.PreserveAspectFit
                }
                SymbolIcon {
                    objectName: "fallbackIcon"
                    anchors.centerIn: parent
                    visible: !parent.hasAppIcon
                    symbol: "video.fill"
                    size: 26
                    color: QuilletPalette.accent
                }
            }
            ColumnLayout {
                spacing: 1
                Layout.fillWidth: true
                Text {
                    text: "Record this meeting?"
                    color: QuilletPalette.textPrimary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "meetingName"
                    Layout.fillWidth: true
                    text: PlainText.cut(card.prompt.meetingName, 500)
                    textFormat: Text.PlainText
                    color: QuilletPalette.textSecondary
                    font.pixelSize: 11
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            PromptButton {
                objectName: "recordButton"
                text: "Record"
                showDot: true
                fill: QuilletPalette.accent
                ink: QuilletPalette.onAccent
                onClicked: card.prompt.record()
            }
            PromptButton {
                objectName: "notNowButton"
                text: "Not now"
                fill: QuilletPalette.surfaceMuted
                ink: QuilletPalette.textSecondary
                onClicked: card.prompt.dismiss()
            }
        }
    }
}
