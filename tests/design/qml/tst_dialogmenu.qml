import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Quillet

// The app's one dialog and one menu: what every confirmation and menu of the
// app shows and how it answers the keyboard.
Item {
    id: root
    width: 600
    height: 500

    Component {
        id: dialogComponent
        QuilletDialog {
            property alias field: field
            title: "Delete \"<b>Work</b>\"?"
            message: "Recordings inside will be moved out, not deleted."
            acceptText: "Delete"
            destructive: true
            acceptEnabled: field.text !== ""
            QuilletTextField { id: field }
        }
    }
    Component {
        id: menuComponent
        QuilletMenu {
            QuilletMenuItem { text: "Start Recording  (Super+Shift+R)" }
            QuilletMenuItem { text: "Cancel Recording"; visible: false }
            QuilletMenu {
                title: "Move to Folder"
                QuilletMenuItem { text: "<i>Work</i>" }
            }
        }
    }

    // The Record menu's entry, whose title gains the shortcut once the
    // desktop grants it, after the menu was made (and maybe shown).
    Component {
        id: growingComponent
        QuilletMenu {
            property string entryTitle: "Start Recording"
            QuilletMenuItem { label: entryTitle }
            QuilletMenuItem { text: "Cancel Recording" }
        }
    }

    Component {
        id: entriesComponent
        QuilletMenu {
            QuilletMenuItem { label: "Zoom"; iconPath: "/opt/zoom/zoom.png" }
            QuilletMenuItem { label: "Slack"; iconPath: "slack" }
            QuilletMenuItem { text: "Delete Folder"; symbol: "trash"; destructive: true }
            QuilletMenuItem { text: "Refresh app list" }
        }
    }

    function named(item, name) {
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = named(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    function buttons(item, out) {
        if (typeof item.clicked === "function" && typeof item.text === "string" && item.visible)
            out.push(item);
        for (let i = 0; i < item.children.length; ++i)
            buttons(item.children[i], out);
        return out;
    }
    function texts(item, out) {
        if (typeof item.text === "string" && item.truncated !== undefined && item.visible)
            out.push(item);
        for (let i = 0; i < item.children.length; ++i)
            texts(item.children[i], out);
        return out;
    }

    SignalSpy { id: acceptedSpy; signalName: "accepted" }
    SignalSpy { id: rejectedSpy; signalName: "rejected" }

    TestCase {
        name: "DialogAndMenu"
        when: windowShown

        function openDialog() {
            const dialog = createTemporaryObject(dialogComponent, root)
            acceptedSpy.target = dialog
            rejectedSpy.target = dialog
            acceptedSpy.clear()
            rejectedSpy.clear()
            dialog.open()
            tryVerify(() => dialog.opened)
            return dialog
        }

        // Exactly "Cancel" and the action, the destructive one in the danger
        // colour; the title is shown as written, never as markup.
        function test_dialogButtonsAndTitle() {
            const dialog = openDialog()
            const shown = buttons(dialog.contentItem, [])
            compare(shown.map(b => b.text), ["Cancel", "Delete"])
            compare(String(shown[1].background.color), String(QuilletPalette.danger))
            const title = texts(dialog.contentItem, []).find(t => t.text.indexOf("Work") >= 0)
            compare(title.textFormat, Text.PlainText)
            compare(title.text, "Delete \"<b>Work</b>\"?")
            dialog.cancelText = ""
            compare(buttons(dialog.contentItem, []).map(b => b.text), ["Delete"])
        }

        // Return in a field accepts once the action is allowed; Escape rejects
        // with one press.
        function test_dialogKeys() {
            let dialog = openDialog()
            dialog.field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(acceptedSpy.count, 0)
            verify(dialog.opened)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Return)
            compare(acceptedSpy.count, 1)
            tryVerify(() => !dialog.visible)

            dialog = openDialog()
            dialog.field.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            compare(rejectedSpy.count, 1)
            compare(acceptedSpy.count, 0)
        }

        // The menu is as wide as its longest entry: nothing is cut off, and a
        // hidden entry takes no room. Labels are plain text.
        function test_menuFitsItsEntries() {
            const menu = createTemporaryObject(menuComponent, root)
            menu.popup(root, 0, 0)
            tryVerify(() => menu.opened)
            const entry = menu.itemAt(0)
            verify(menu.availableWidth >= entry.implicitWidth)
            const label = texts(entry.contentItem, [])[0]
            compare(label.text, "Start Recording  (Super+Shift+R)")
            verify(!label.truncated)
            compare(menu.itemAt(1).height, 0)
            const sub = menu.itemAt(2)
            compare(sub.text, "Move to Folder")
            const row = menu.menuAt(2).itemAt(0).contentItem
            const nested = Array.from(row.children).find(t => t.text === "<i>Work</i>")
            compare(nested.textFormat, Text.PlainText)
            menu.close()
        }

        // An entry whose title grew while the menu was closed is shown whole
        // the next time it opens.
        function test_menuFitsAnEntryThatGrew() {
            const menu = createTemporaryObject(growingComponent, root)
            menu.popup(root, 0, 0)
            tryVerify(() => menu.opened)
            menu.close()
            tryVerify(() => !menu.visible)
            menu.entryTitle = "Start Recording  (Super+Shift+R)"
            menu.popup(root, 0, 0)
            tryVerify(() => menu.opened)
            const label = texts(menu.itemAt(0).contentItem, [])[0]
            compare(label.text, "Start Recording  (Super+Shift+R)")
            tryVerify(() => !label.truncated && label.width >= label.implicitWidth)
            verify(menu.availableWidth >= menu.itemAt(0).implicitWidth)
            menu.close()
        }

        // Another application's icon comes from a file or the icon theme;
        // a destructive entry is drawn in the danger colour, the rest are not.
        function test_menuEntryIconsAndDanger() {
            const menu = createTemporaryObject(entriesComponent, root)
            menu.popup(root, 0, 0)
            tryVerify(() => menu.opened)
            const fromFile = named(menu.itemAt(0).contentItem, "menuItemIcon")
            verify(fromFile.visible)
            compare(String(fromFile.source), "file:///opt/zoom/zoom.png")
            const fromTheme = named(menu.itemAt(1).contentItem, "menuItemIcon")
            // A theme's name is looked up in the icon theme, never read as a file.
            verify(fromTheme.visible)
            compare(String(fromTheme.source), "")
            verify(!named(menu.itemAt(2).contentItem, "menuItemIcon").visible)
            const danger = texts(menu.itemAt(2).contentItem, [])[0]
            compare(String(danger.color), String(QuilletPalette.danger))
            const plain = texts(menu.itemAt(3).contentItem, [])[0]
            compare(String(plain.color), String(QuilletPalette.textPrimary))
            menu.close()
        }
    }
}
