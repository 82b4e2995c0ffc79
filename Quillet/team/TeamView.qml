import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The team workspace: its name and the user's role, its members and, for
// owners and administrators, invitations and activity; a create card when
// the user has no workspace. Every change goes through the model.
ScrollView {
    id: view
    readonly property alias model: teamModel

    TeamModel {
        id: teamModel
        appState: AppState
    }
    Component.onCompleted: teamModel.startLater()
    // Tab down the page moves it with the focus.
    FocusInView {
        flickable: view.contentItem
    }

    // A list taller than this scrolls inside its card: only its rows on
    // screen exist, and a change to one row leaves the others in place.
    readonly property real listHeight: Math.max(240, view.availableHeight - 120)

    contentWidth: availableWidth
    // Nothing scrolls sideways. The style's horizontal bar would still lie
    // along the foot, unseen, and take the clicks meant for what is under it.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle { color: QuilletPalette.background }

    Item {
        width: view.availableWidth
        implicitHeight: column.implicitHeight + 44

        ColumnLayout {
            id: column
            x: Math.max(22, (parent.width - width) / 2)
            y: 22
            width: Math.min(720, parent.width - 44)
            spacing: 18

            Text {
                text: qsTr("Team workspace")
                textFormat: Text.PlainText
                font.pixelSize: QuilletTheme.fontTitle
                font.bold: true
                color: QuilletPalette.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Rectangle {
                objectName: "noticeBanner"
                visible: teamModel.hasNotice
                Layout.fillWidth: true
                implicitHeight: noticeText.implicitHeight + 24
                radius: 12
                color: QuilletPalette.accentSoft
                Text {
                    id: noticeText
                    anchors.fill: parent
                    anchors.margins: 12
                    text: teamModel.notice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: QuilletTheme.fontCallout
                    font.weight: Font.Medium
                    color: QuilletPalette.accent
                }
            }

            Spinner {
                objectName: "loadingIndicator"
                visible: !teamModel.orgsLoaded
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 40
                color: QuilletPalette.textSecondary
            }

            // No workspace shown: offer to create one. A failed load says why
            // under the name field.
            SoftCard {
                objectName: "createCard"
                visible: teamModel.orgsLoaded && !teamModel.detail
                Layout.fillWidth: true
                cornerRadius: 28

                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    SectionLabel { title: qsTr("Create a workspace"); systemImage: "person.3" }
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Bring your team together to share memory and admin. You can invite members by email.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: QuilletTheme.fontCallout
                        color: QuilletPalette.textSecondary
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        QuilletTextField {
                            objectName: "workspaceNameField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Workspace name (e.g. Northwind Studio)")
                            text: teamModel.newWorkspaceName
                            onTextEdited: teamModel.newWorkspaceName = text
                            onAccepted: teamModel.createWorkspaceLater()
                        }
                        QuilletPrimaryButton {
                            objectName: "createButton"
                            text: teamModel.isBusy ? qsTr("Creating…") : qsTr("Create workspace")
                            enabled: teamModel.canCreate
                            onClicked: teamModel.createWorkspaceLater()
                        }
                    }
                    Text {
                        objectName: "createError"
                        visible: teamModel.hasError
                        Layout.fillWidth: true
                        text: teamModel.error
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: QuilletTheme.fontCaption
                        color: QuilletPalette.danger
                    }
                }
            }

            ColumnLayout {
                objectName: "workspaceCards"
                visible: !!teamModel.detail
                Layout.fillWidth: true
                spacing: 18

                SoftCard {
                    objectName: "headerCard"
                    Layout.fillWidth: true
                    cornerRadius: 28
                    ColumnLayout {
                        width: parent.width
                        spacing: 2
                        Text {
                            objectName: "workspaceName"
                            Layout.fillWidth: true
                            text: teamModel.detail ? PlainText.cut(teamModel.detail.name, 500) : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: QuilletTheme.fontHeadline
                            font.weight: Font.DemiBold
                            color: QuilletPalette.textPrimary
                        }
                        Text {
                            objectName: "roleLine"
                            text: qsTr("Your role: ") + (teamModel.detail ? teamModel.roleText(teamModel.detail.role) : "")
                            textFormat: Text.PlainText
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.textMuted
                        }
                    }
                }

                SoftCard {
                    objectName: "inviteCard"
                    visible: teamModel.canManage
                    Layout.fillWidth: true
                    cornerRadius: 28
                    ColumnLayout {
                        width: parent.width
                        spacing: 12
                        SectionLabel { title: qsTr("Invite members"); systemImage: "envelope" }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            QuilletTextField {
                                objectName: "inviteField"
                                Layout.fillWidth: true
                                placeholderText: qsTr("teammate@northwind.example")
                                inputMethodHints: Qt.ImhEmailCharactersOnly
                                text: teamModel.inviteEmail
                                onTextEdited: teamModel.inviteEmail = text
                                onAccepted: teamModel.sendInviteLater()
                            }
                            QuilletPrimaryButton {
                                objectName: "inviteButton"
                                text: teamModel.isBusy ? qsTr("Sending…") : qsTr("Send invite")
                                enabled: teamModel.canInvite
                                onClicked: teamModel.sendInviteLater()
                            }
                        }
                        Text {
                            objectName: "inviteError"
                            visible: teamModel.hasError
                            Layout.fillWidth: true
                            text: teamModel.error
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.danger
                        }
                    }
                }

                SoftCard {
                    objectName: "membersCard"
                    Layout.fillWidth: true
                    cornerRadius: 28
                    ColumnLayout {
                        width: parent.width
                        spacing: 10
                        SectionLabel {
                            objectName: "membersHeading"
                            title: qsTr("Members (%1)").arg(teamModel.detail ? teamModel.detail.memberCount : 0)
                            systemImage: "person.2"
                        }
                        BoundedListView {
                            objectName: "memberRows"
                            maximumHeight: view.listHeight
                            model: teamModel.members
                            delegate: ColumnLayout {
                                id: memberRow
                                objectName: "memberRow"
                                required property var modelData
                                required property int index
                                readonly property string userId: modelData.userId
                                readonly property string shownName: PlainText.cut(teamModel.displayName(modelData), 500)
                                width: ListView.view.width
                                spacing: 0
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 8
                                    Layout.bottomMargin: 8
                                    spacing: 8
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 1
                                        Text {
                                            Layout.fillWidth: true
                                            text: memberRow.shownName
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: QuilletTheme.fontCallout
                                            font.weight: Font.Medium
                                            color: QuilletPalette.textPrimary
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: PlainText.cut(memberRow.modelData.email, 500) + " · " + teamModel.roleText(memberRow.modelData.role)
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: QuilletTheme.fontCaption
                                            color: QuilletPalette.textMuted
                                        }
                                    }
                                    PlainTextButton {
                                        objectName: "removeButton"
                                        // canManage is read here so the row follows a change of
                                        // role or workspace: the call alone is not re-read then.
                                        visible: teamModel.canManage && teamModel.canRemove(memberRow.modelData)
                                        text: qsTr("Remove")
                                        textColor: QuilletPalette.danger
                                        onClicked: teamModel.removeMemberLater(memberRow.modelData)
                                    }
                                }
                                Rectangle {
                                    visible: memberRow.index < memberRow.ListView.view.count - 1
                                    Layout.fillWidth: true
                                    implicitHeight: 1
                                    color: QuilletPalette.border
                                }
                            }
                        }
                    }
                }

                SoftCard {
                    objectName: "activityCard"
                    visible: teamModel.canManage && !!teamModel.analytics
                    Layout.fillWidth: true
                    cornerRadius: 28
                    ColumnLayout {
                        width: parent.width
                        spacing: 12
                        SectionLabel { title: qsTr("Workspace activity"); systemImage: "chart.bar" }
                        Text {
                            Layout.fillWidth: true
                            text: qsTr("Activity counts only — members' recordings stay private unless shared.")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: QuilletTheme.fontCaption
                            color: QuilletPalette.textMuted
                        }
                        RowLayout {
                            id: tiles
                            objectName: "activityTiles"
                            Layout.fillWidth: true
                            spacing: 10
                            readonly property var totals: teamModel.analytics ? teamModel.analytics.totals : null
                            Repeater {
                                model: tiles.totals ? [
                                    { value: String(tiles.totals.members), label: qsTr("Members") },
                                    { value: String(tiles.totals.recordingsMonth), label: qsTr("Recordings (mo)") },
                                    { value: teamModel.minutesText(tiles.totals.minutesMonth), label: qsTr("Minutes (mo)") },
                                    { value: String(tiles.totals.sharedTotal), label: qsTr("Shared to team") }
                                ] : []
                                delegate: Rectangle {
                                    required property var modelData
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    implicitHeight: tile.implicitHeight + 20
                                    radius: 12
                                    color: QuilletPalette.surfaceMuted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: modelData.label + ": " + modelData.value
                                    ColumnLayout {
                                        id: tile
                                        anchors.centerIn: parent
                                        width: parent.width - 12
                                        spacing: 2
                                        Text {
                                            objectName: "tileValue"
                                            Layout.alignment: Qt.AlignHCenter
                                            text: modelData.value
                                            textFormat: Text.PlainText
                                            font.pixelSize: QuilletTheme.fontTitle3
                                            font.weight: Font.DemiBold
                                            color: QuilletPalette.textPrimary
                                        }
                                        Text {
                                            Layout.alignment: Qt.AlignHCenter
                                            Layout.maximumWidth: parent.width
                                            text: modelData.label
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: QuilletTheme.fontCaption2
                                            color: QuilletPalette.textMuted
                                        }
                                    }
                                }
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 1
                            color: QuilletPalette.border
                        }
                        BoundedListView {
                            objectName: "activityRows"
                            maximumHeight: view.listHeight
                            model: teamModel.activity
                            delegate: ColumnLayout {
                                id: statsRow
                                objectName: "activityRow"
                                required property var modelData
                                required property int index
                                width: ListView.view.width
                                spacing: 0
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 6
                                    Layout.bottomMargin: 6
                                    spacing: 8
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 1
                                        Text {
                                            Layout.fillWidth: true
                                            text: PlainText.cut(teamModel.displayName(statsRow.modelData), 500)
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: QuilletTheme.fontCaption
                                            font.weight: Font.Medium
                                            color: QuilletPalette.textPrimary
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: PlainText.cut(statsRow.modelData.email, 500)
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            font.pixelSize: QuilletTheme.fontCaption2
                                            color: QuilletPalette.textMuted
                                        }
                                    }
                                    Repeater {
                                        model: [
                                            { text: statsRow.modelData.recordingsMonth + qsTr(" rec"), width: 60 },
                                            { text: teamModel.minutesText(statsRow.modelData.minutesMonth) + qsTr(" min"), width: 60 },
                                            { text: statsRow.modelData.sharedCount + qsTr(" shared"), width: 70 }
                                        ]
                                        // Monospaced digits, at the box's trailing edge.
                                        delegate: Item {
                                            required property var modelData
                                            Layout.preferredWidth: modelData.width
                                            implicitHeight: counter.implicitHeight
                                            TimeLabel {
                                                id: counter
                                                objectName: "activityCounter"
                                                anchors.right: parent.right
                                                text: modelData.text
                                                font.pixelSize: QuilletTheme.fontCaption
                                                color: QuilletPalette.textSecondary
                                            }
                                        }
                                    }
                                }
                                Rectangle {
                                    visible: statsRow.index < statsRow.ListView.view.count - 1
                                    Layout.fillWidth: true
                                    implicitHeight: 1
                                    color: QuilletPalette.border
                                }
                            }
                        }
                    }
                }

                SoftCard {
                    objectName: "invitesCard"
                    visible: teamModel.canManage && teamModel.invites.count > 0
                    Layout.fillWidth: true
                    cornerRadius: 28
                    ColumnLayout {
                        width: parent.width
                        spacing: 10
                        SectionLabel {
                            objectName: "invitesHeading"
                            title: qsTr("Pending invites (%1)").arg(teamModel.invites.count)
                            systemImage: "clock"
                        }
                        BoundedListView {
                            objectName: "inviteRows"
                            maximumHeight: view.listHeight
                            model: teamModel.invites
                            delegate: ColumnLayout {
                                id: inviteRow
                                objectName: "inviteRow"
                                required property var modelData
                                required property int index
                                width: ListView.view.width
                                spacing: 0
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.topMargin: 8
                                    Layout.bottomMargin: 8
                                    spacing: 8
                                    Text {
                                        Layout.maximumWidth: implicitWidth
                                        Layout.fillWidth: true
                                        text: PlainText.cut(inviteRow.modelData.email, 500)
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        font.pixelSize: QuilletTheme.fontCallout
                                        color: QuilletPalette.textPrimary
                                    }
                                    Text {
                                        text: teamModel.roleText(inviteRow.modelData.role)
                                        textFormat: Text.PlainText
                                        font.pixelSize: QuilletTheme.fontCaption
                                        color: QuilletPalette.textMuted
                                    }
                                    Item { Layout.fillWidth: true }
                                    PlainTextButton {
                                        objectName: "revokeButton"
                                        text: qsTr("Revoke")
                                        textColor: QuilletPalette.textSecondary
                                        onClicked: teamModel.revokeInviteLater(inviteRow.modelData)
                                    }
                                }
                                Rectangle {
                                    visible: inviteRow.index < inviteRow.ListView.view.count - 1
                                    Layout.fillWidth: true
                                    implicitHeight: 1
                                    color: QuilletPalette.border
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
