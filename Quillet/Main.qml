import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Quillet"
    width: 1240
    height: 800
    minimumWidth: 1000
    minimumHeight: 640
    visible: true
}
