import QtQuick
import Quillet

// The keywords of a summary as chips.
ChipListSection {
    property var keywords: []
    title: "Keywords"
    systemImage: "key"
    words: keywords
}
