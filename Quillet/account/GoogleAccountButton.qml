import QtQuick
import Quillet

// "Continue with Google"; the sheet's model runs the sign-in.
SignInProviderButton {
    objectName: "googleButton"
    text: "Continue with Google"
    mark: Component { GoogleLogo {} }
}
