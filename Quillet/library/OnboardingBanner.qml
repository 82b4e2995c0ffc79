import QtQuick
import QtQuick.Layouts
import Quillet

// The welcome card above the library list with three short steps, gone for
// good after "Got it".
Item {
    id: banner
    readonly property bool shown: !state.onboarded
    /// Where Shift+Tab leaves "Got it" for: a row of the list the banner
    /// heads, which holds it and so would be passed over. None: the item
    /// before it.
    property Item backtabTarget: null

    readonly property var steps: [
        { icon: "mic.fill", title: "Capture",
          body: "Record live or import a file — meetings, classes, visits, calls." },
        { icon: "sparkles", title: "Get a summary",
          body: "We transcribe it and write a summary with action items, dates, and key points." },
        { icon: "bubble.left.and.text.bubble.right.fill", title: "Ask later",
          body: "Forgot a detail? Ask Quillet — it answers from your recordings, with links to the moment." }
    ]

    implicitHeight: shown ? card.implicitHeight + 4 : 0
    visible: implicitHeight > 0
    clip: true
    // "Got it" closes the banner with an animation; a change made elsewhere
    // shows at once.
    property bool closing: false
    onShownChanged: if (shown) closing = false
    // While it closes it takes neither clicks nor the keyboard.
    enabled: shown
    Behavior on implicitHeight {
        enabled: banner.closing
        NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
    }

    OnboardingState { id: state }

    Rectangle {
        id: card
        width: parent.width
        implicitHeight: column.implicitHeight + 32
        radius: 12
        color: QuilletPalette.surface
        border.color: QuilletPalette.accentSoft
        border.width: 1
        opacity: banner.shown ? 1 : 0
        Behavior on opacity {
            enabled: banner.closing
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 16
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: qsTr("Welcome to Quillet")
                    textFormat: Text.PlainText
                    font.pixelSize: QuilletTheme.fontHeadline
                    font.weight: Font.DemiBold
                    color: QuilletPalette.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Item { Layout.fillWidth: true }
                PlainTextButton {
                    objectName: "gotIt"
                    text: qsTr("Got it")
                    pixelSize: QuilletTheme.fontBody
                    font.weight: Font.Normal
                    onClicked: {
                        banner.closing = true;
                        state.dismiss();
                    }
                    Keys.onBacktabPressed: event => {
                        event.accepted = banner.backtabTarget !== null;
                        if (banner.backtabTarget)
                            banner.backtabTarget.forceActiveFocus(Qt.BacktabFocusReason);
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
            Repeater {
                model: banner.steps
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 28
                        implicitHeight: 28
                        radius: 8
                        color: QuilletPalette.surfaceMuted
                        SymbolIcon {
                            anchors.centerIn: parent
                            symbol: modelData.icon
                            size: 14
                            color: QuilletPalette.accent
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            text: modelData.title
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontSubheadline
                            font.weight: Font.DemiBold
                            color: QuilletPalette.textPrimary
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.body
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.textSecondary
                        }
                    }
                }
            }
        }
    }
}
