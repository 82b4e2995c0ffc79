import QtQuick
import Quillet

// "Continue with Apple"; the sheet's model runs the sign-in.
SignInProviderButton {
    objectName: "appleButton"
    text: "Continue with Apple"
    mark: Component {
        SymbolIcon {
            symbol: "apple.logo"
            size: 16
            color: QuilletPalette.textPrimary
        }
    }
}
