import QtQuick
import Orbanix.Components
// A card: the raised surface (dark) or the low surface container (light), radius 10, flat, no margin.
Rectangle {
    radius: Theme.cardRadius
    color: Theme.colors.card
}
