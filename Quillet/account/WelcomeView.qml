import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Quillet

// The first screen of a signed-out user: the product in one centred column,
// two ways into the sign-in sheet, and the appearance toggle in the corner.
Rectangle {
    id: welcome

    // The sheet's mode while it is open, -1 while it is closed (the sheet is
    // built afresh each time).
    property int authMode: -1

    color: QuilletPalette.background

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Signing out could not remove the session from the keyring: the
        // next launch would sign the user back in.
        BannerFrame {
            objectName: "sessionStillStoredBanner"
            Layout.fillWidth: true
            visible: AppState.sessionStillStored

            SymbolIcon { symbol: "exclamationmark.triangle"; size: 18; color: QuilletPalette.warning }
            Text {
                objectName: "sessionStillStoredText"
                Layout.fillWidth: true
                text: "Quillet couldn't remove your session from the system keyring, so it's still stored on this computer and you'll be signed in again next time."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: QuilletTheme.fontSubheadline
                font.weight: Font.DemiBold
                color: QuilletPalette.textPrimary
            }
            DismissButton { objectName: "sessionStillStoredDismiss"; onClicked: AppState.dismissSessionStillStored() }
        }

        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            spacing: 22

            BrandMark {
                size: 88
                Layout.alignment: Qt.AlignHCenter
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 10
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Quillet"
                    font.pixelSize: 40
                    font.bold: true
                    color: QuilletPalette.textPrimary
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Remember every conversation."
                    font.pixelSize: QuilletTheme.fontTitle3
                    horizontalAlignment: Text.AlignHCenter
                    color: QuilletPalette.textSecondary
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 36
                Layout.rightMargin: 36
                Layout.topMargin: 2
                text: "Record any conversation, get a clear AI summary, and ask your memory anything."
                font.pixelSize: QuilletTheme.fontSubheadline
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: QuilletPalette.textMuted
            }
        }

        Item { Layout.fillHeight: true }

        // Placed by bindings alone: a layout holding a Repeater's items can be
        // left unarranged at the first launch, the three drawn on each other.
        Item {
            id: featureRow
            objectName: "featureRow"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 420
            Layout.maximumWidth: 420
            Layout.fillWidth: true
            Layout.bottomMargin: 28
            implicitHeight: 52 + 8 + featureTitleHeight.height

            TextMetrics {
                id: featureTitleHeight
                font.pixelSize: QuilletTheme.fontCaption
                font.weight: Font.Medium
                text: "Summarize"
            }

            Repeater {
                model: [
                    { symbol: "waveform", title: "Record" },
                    { symbol: "sparkles", title: "Summarize" },
                    { symbol: "bubble.left.and.text.bubble.right", title: "Ask" }
                ]
                // Equal thirds of the row, however wide it is.
                delegate: Item {
                    required property var modelData
                    required property int index
                    x: index * featureRow.width / 3
                    width: featureRow.width / 3
                    height: featureRow.height

                    Item {
                        id: featureIcon
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 52
                        height: 52
                        ShadowBox {
                            anchors.fill: parent
                            cornerRadius: 26
                            shadowColor: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.35)
                            blur: 8
                            offsetY: 3
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 26
                            gradient: Gradient {
                                GradientStop { position: 0; color: QuilletPalette.accent }
                                GradientStop {
                                    position: 1
                                    color: Qt.rgba(QuilletPalette.accent.r, QuilletPalette.accent.g, QuilletPalette.accent.b, 0.82)
                                }
                            }
                        }
                        SymbolIcon {
                            anchors.centerIn: parent
                            symbol: modelData.symbol
                            size: 22
                            color: QuilletPalette.onAccent
                        }
                    }
                    Text {
                        anchors.top: featureIcon.bottom
                        anchors.topMargin: 8
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, parent.width)
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: QuilletTheme.fontCaption
                        font.weight: Font.Medium
                        color: QuilletPalette.textSecondary
                    }
                }
            }
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 280
            Layout.maximumWidth: 280
            Layout.bottomMargin: 12
            spacing: 12

            QuilletPrimaryButton {
                objectName: "getStarted"
                text: "Get started"
                fullWidth: true
                onClicked: welcome.authMode = AuthModel.SignUp
            }
            QuilletSecondaryButton {
                objectName: "haveAccount"
                text: "I already have an account"
                fullWidth: true
                onClicked: welcome.authMode = AuthModel.SignIn
            }
        }

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.bottomMargin: 20
            text: "AI may make mistakes. Always confirm anything important."
            font.pixelSize: QuilletTheme.fontCaption2
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: QuilletPalette.textMuted
        }
    }

    Popup {
        id: sheet
        objectName: "authSheet"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        visible: welcome.authMode >= 0
        // Escape belongs to the sheet's own shortcut alone.
        closePolicy: Popup.NoAutoClose
        onClosed: welcome.authMode = -1
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
        background: Rectangle {
            radius: QuilletTheme.radiusLg
            color: QuilletPalette.background
            border.color: QuilletPalette.borderStrong
        }

        // The sheet's first field has the keyboard as it opens.
        contentItem: Loader {
            active: welcome.authMode >= 0
            focus: true
            sourceComponent: AuthView {
                objectName: "authView"
                initialMode: welcome.authMode
                onCloseRequested: sheet.close()
            }
        }
    }
}
