import QtQuick
import QtTest
import Quillet

Item {
    width: 500
    height: 500

    Component { id: emailSheet; ChangeEmailSheet {} }
    Component { id: passwordSheet; ChangePasswordSheet {} }

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem.parent !== item)
            return find(item.contentItem, name)
        return null
    }

    TestCase {
        name: "AccountSheets"
        when: windowShown

        // The fields follow the account's password flag; the primary button
        // follows the model.
        function test_layoutFollowsTheFlag_data() {
            return [
                { tag: "email, with password", sheet: emailSheet, flag: true, title: "Change email", fields: 2 },
                { tag: "email, no password", sheet: emailSheet, flag: false, title: "Change email", fields: 1 },
                { tag: "password change", sheet: passwordSheet, flag: true, title: "Change password", fields: 2 },
                { tag: "first password", sheet: passwordSheet, flag: false, title: "Set a password", fields: 1 },
            ]
        }
        function test_layoutFollowsTheFlag(data) {
            const props = data.sheet === emailSheet ? { requirePassword: data.flag } : { requireCurrent: data.flag }
            const sheet = createTemporaryObject(data.sheet, parent, props)
            verify(sheet)
            compare(sheet.title, data.title)
            compare(find(sheet, "currentPasswordField").visible, data.flag)
            verify(!find(sheet, "primaryButton").enabled)
            compare(find(sheet, "primaryButton").text, data.sheet === emailSheet ? "Send link" : "Save")
            verify(find(sheet, "cancelButton").enabled)
        }

        function test_primaryButtonEnablesWithTheModel() {
            const sheet = createTemporaryObject(passwordSheet, parent, { requireCurrent: false })
            sheet.model.newPassword = "1234567"
            verify(!find(sheet, "primaryButton").enabled)
            sheet.model.newPassword = "12345678"
            verify(find(sheet, "primaryButton").enabled)
        }
    }
}
