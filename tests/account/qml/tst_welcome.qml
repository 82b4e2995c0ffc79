import QtQuick
import QtTest
import Quillet

Item {
    id: window
    width: 1000
    height: 760

    WelcomeView {
        id: welcome
        anchors.fill: parent
    }

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (const list of [item.children, item.resources]) {
            for (let i = 0; list && i < list.length; ++i) {
                const found = find(list[i], name)
                if (found)
                    return found
            }
        }
        if (item.contentItem && item.contentItem.parent !== item)
            return find(item.contentItem, name)
        return null
    }
    function sheet() { return find(welcome, "authSheet") }
    function authView() { return find(sheet(), "authView") }

    SignalSpy { id: workingSpy; signalName: "workingChanged" }

    TestCase {
        name: "Welcome"
        when: windowShown

        function cleanup() {
            welcome.authMode = -1
            window.width = 1000
        }

        // Each button opens a fresh sheet in its own mode.
        function test_buttonsOpenTheSheetInTheirMode() {
            mouseClick(find(welcome, "getStarted"))
            tryVerify(() => authView() !== null)
            let view = authView()
            compare(view.model.mode, AuthModel.SignUp)
            compare(find(view, "submitButton").text, "Create account")
            verify(find(view, "nameField").visible)
            view.model.email = "typed@example.com"

            mouseClick(find(view, "closeButton"))
            tryVerify(() => authView() === null)
            compare(welcome.authMode, -1)

            mouseClick(find(welcome, "haveAccount"))
            tryVerify(() => authView() !== null)
            view = authView()
            compare(view.model.mode, AuthModel.SignIn)
            compare(find(view, "submitButton").text, "Sign in")
            verify(!find(view, "nameField").visible)
            compare(view.model.email, "")
        }

        // The sheet opens with its first field holding the keys: what is
        // typed at once goes there.
        function test_sheetOpensOnItsFirstField_data() {
            return [
                { tag: "sign in", button: "haveAccount", field: "emailField", typed: "email" },
                { tag: "create account", button: "getStarted", field: "nameField", typed: "name" },
            ]
        }
        function test_sheetOpensOnItsFirstField(data) {
            find(welcome, data.button).forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryVerify(() => authView() !== null)
            const view = authView()
            const field = find(view, data.field)
            tryVerify(() => field.activeFocus)
            keyClick("a")
            keyClick("b")
            compare(view.model[data.typed], "ab")
        }

        // The button follows the model's rule; the model is the only judge.
        function test_submitEnablement() {
            welcome.authMode = AuthModel.SignIn
            tryVerify(() => authView() !== null)
            const view = authView()
            const submit = find(view, "submitButton")
            verify(!submit.enabled)
            view.model.email = "x@"
            view.model.password = "123456"
            verify(submit.enabled)
            view.model.password = "12345"
            verify(!submit.enabled)
        }

        // Return in any field of the form sends it once it can be sent;
        // Escape closes the sheet with one press.
        function test_keys_data() {
            return [
                { tag: "sign in, e-mail", mode: AuthModel.SignIn, field: "emailField" },
                { tag: "sign in, password", mode: AuthModel.SignIn, field: "passwordField" },
                { tag: "sign up, name", mode: AuthModel.SignUp, field: "nameField" },
                { tag: "sign up, e-mail", mode: AuthModel.SignUp, field: "emailField" },
            ]
        }
        function test_keys(data) {
            welcome.authMode = data.mode
            tryVerify(() => authView() !== null)
            const view = authView()
            const field = find(view, data.field)
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(!view.model.working)
            view.model.email = "x@example.com"
            view.model.password = "123456"
            view.model.name = "Ada"
            workingSpy.target = view.model
            workingSpy.clear()
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(workingSpy.count > 0)
            tryVerify(() => !view.model.working)
            workingSpy.target = null

            field.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            tryVerify(() => welcome.authMode === -1)
            verify(!sheet().visible)
        }

        function test_featureRowKeepsItsWidth() {
            const row = find(welcome, "featureRow")
            const tiles = []
            for (let i = 0; i < row.children.length; ++i) {
                if (row.children[i].width > 0)
                    tiles.push(row.children[i])
            }
            compare(tiles.length, 3)
            compare(row.width, 420)
            for (const tile of tiles)
                fuzzyCompare(tile.width, 140, 0.5)
            window.width = 300
            tryVerify(() => row.width < 420)
            for (const tile of tiles)
                fuzzyCompare(tile.width, row.width / 3, 0.5)
        }
    }
}
