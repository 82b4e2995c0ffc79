import QtQuick
import Quillet

// The tags of a summary as chips.
ChipListSection {
    property var tags: []
    title: "Tags"
    systemImage: "number"
    words: tags
}
