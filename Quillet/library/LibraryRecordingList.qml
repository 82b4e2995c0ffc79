import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quillet

// The library's recordings under the folder strip: the dated list, or what
// stands in its place (loading, empty, a failed load). A row asks for its
// menu; the screen holds it.
Item {
    id: area
    required property LibraryScreen library
    /// A row's menu: at the pointer, or below `below` when opened from the keyboard.
    signal rowMenuRequested(string recordingId, string title, Item below)

    Layout.fillWidth: true
    Layout.fillHeight: true

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: visible
        visible: library.list.isLoading && library.list.count === 0
    }
    EmptyLibraryState {
        objectName: "emptyState"
        anchors.fill: parent
        visible: !library.list.isLoading && library.list.count === 0 && library.list.loadError === ""
        hasFilter: library.list.hasFilter
    }
    // A failed load is not an empty library: it says why and offers
    // another try, above the rows it had when it had some.
    LoadFailure {
        id: loadFailure
        objectName: "loadErrorState"
        inline: library.list.count > 0
        message: library.list.loadError
        visible: message !== "" && !(library.list.isLoading && !inline)
        anchors.centerIn: inline ? undefined : parent
        anchors.top: inline ? parent.top : undefined
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 8
        z: 1
        width: Math.min(parent.width - 24, 320)
        onRetry: library.list.reload()
    }
    ListView {
        id: list
        objectName: "recordingList"
        anchors.fill: parent
        anchors.topMargin: loadFailure.visible && loadFailure.inline ? loadFailure.height + 16 : 0
        visible: library.list.count > 0
        model: library.list.rows
        spacing: 10
        topMargin: 12
        bottomMargin: 12
        leftMargin: 12
        rightMargin: 12
        clip: true
        reuseItems: true
        activeFocusOnTab: true
        // The arrows move the current row; Return or Space opens it.
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
        Keys.onReturnPressed: openCurrent()
        Keys.onEnterPressed: openCurrent()
        Keys.onSpacePressed: openCurrent()
        function openCurrent() {
            movedByUser = true;
            if (currentItem && currentItem.recordingId !== undefined)
                library.list.clickRecording(currentItem.recordingId);
        }
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        // The welcome card, the section headings and the rows
        // settle their heights in their own time after the list
        // opens, and the list would keep its old place: until the
        // user moves it, it stays at its top.
        property bool movedByUser: false
        onMovementStarted: movedByUser = true
        Keys.onPressed: event => {
            movedByUser = true;
            event.accepted = false;
            if (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier) {
                openCurrentMenu();
                event.accepted = true;
            }
        }
        // The menu key or Shift+F10 opens the current row's
        // menu below it, where the arrows and Return work it.
        Keys.onMenuPressed: openCurrentMenu()
        function openCurrentMenu() {
            if (currentItem && currentItem.recordingId !== undefined)
                area.rowMenuRequested(currentItem.recordingId, currentItem.title, currentItem);
        }
        function holdTop() {
            if (!movedByUser)
                contentY = originY - topMargin;
        }
        // The rows settling their heights change which of
        // them are on screen, too.
        onOriginYChanged: {
            holdTop();
            rowsOnScreenTimer.start();
        }
        onContentHeightChanged: {
            holdTop();
            rowsOnScreenTimer.start();
        }
        // The model follows the statuses of the rows on screen
        // alone; it is told again, a few times a second at
        // most, as the list scrolls, resizes or changes its rows.
        function tellRowsOnScreen() {
            let first = -1;
            let last = -1;
            for (let y = 0; y < height && first < 0; y += 4)
                first = indexAt(width / 2, contentY + y);
            for (let y = height - 1; y >= 0 && last < 0; y -= 4)
                last = indexAt(width / 2, contentY + y);
            library.list.setRowsOnScreen(first, last);
        }
        Timer {
            id: rowsOnScreenTimer
            interval: 100
            onTriggered: list.tellRowsOnScreen()
        }
        onContentYChanged: rowsOnScreenTimer.start()
        onHeightChanged: rowsOnScreenTimer.start()
        onCountChanged: rowsOnScreenTimer.start()
        header: Item {
            width: list.width - 24
            implicitHeight: banner.implicitHeight
            onHeightChanged: list.holdTop()
            OnboardingBanner {
                id: banner
                objectName: "onboardingBanner"
                width: parent.width
                // Shift+Tab from its button comes back to the
                // list's current row: the list itself would hand
                // its focus straight back to the button.
                backtabTarget: list.currentItem
                // Gone, its button leaves the list's focus to the
                // rows, not to itself out of sight.
                onShownChanged: if (!shown && list.currentItem) list.currentItem.focus = true
            }
        }
        section.property: "section"
        section.delegate: Text {
            required property string section
            width: list.width - 24
            topPadding: 8
            leftPadding: 4
            rightPadding: 4
            text: section
            textFormat: Text.PlainText
            font.pixelSize: QuilletTheme.fontCaption
            font.weight: Font.DemiBold
            color: QuilletPalette.textMuted
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        delegate: RecordingCardRow {
            id: row
            objectName: "recordingRow"
            required property var model
            readonly property string recordingId: model.recordingId
            title: model.title
            useCaseLabel: model.useCaseLabel
            useCaseIcon: model.useCaseIcon
            dateText: model.dateText
            durationText: model.durationText
            status: model.status
            accessibleLabel: model.accessibleLabel
            width: list.width - 24
            isSelected: library.list.selectedRecordingId === recordingId
            // Rows are made only near the screen: one of the last
            // half page loaded being made means the reader nears
            // the end, so the next page is asked for while a
            // steady scroll still has rows to go.
            readonly property bool nearEnd: model.index >= list.count - 50
            onNearEndChanged: if (nearEnd) library.list.loadMore()
            Component.onCompleted: if (nearEnd) library.list.loadMore()
            // The row itself has the keyboard: not while the
            // welcome card's button above the rows has it.
            FocusRing {
                gap: 0
                cornerRadius: row.radius
                shown: row.ListView.isCurrentItem && row.activeFocus
            }
            TapHandler {
                onTapped: {
                    list.currentIndex = row.model.index;
                    list.forceActiveFocus();
                    library.list.clickRecording(row.recordingId);
                }
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: area.rowMenuRequested(row.recordingId, row.title, null)
            }
        }
    }
}
