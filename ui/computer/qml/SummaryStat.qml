import QtQuick
import Tandrel.Ui

// A figure tile: a value in the accent colour over its label.
TandrelCard {
    id: stat

    property string value
    property string label

    spacing: 2

    TandrelText {
        role: TextRole.TITLE_LARGE
        color: Theme.colors.accent
        text: stat.value
    }
    TandrelText {
        role: TextRole.LABEL_SMALL
        color: Theme.colors.secondary
        text: stat.label
    }
}
