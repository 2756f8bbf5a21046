import QtQuick
import QtTest
import Orbanix.Components
import Orbanix.Shell
import Orbanix.Home
import OrbanixTest

// The category rail: its own filter keeps the synthetic entries, matches names ignoring case, and clears
// with its button; a tap selects, or asks for an unlock when the category is blocked.
Item {
    id: root
    width: 300
    height: 600

    Component {
        id: railComponent
        CategoryRail {
            width: 248
            height: 560
            categories: Fixtures.railCategories()
        }
    }
    SignalSpy { id: selectedSpy; signalName: "categorySelected" }
    SignalSpy { id: unlockSpy; signalName: "unlockRequested" }

    TestCase {
        name: "CategoryRail"
        when: windowShown

        function findChild(item, predicate) {
            if (predicate(item))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findChild(item.children[i], predicate)
                if (found)
                    return found
            }
            return null
        }
        function makeRail(properties) {
            const rail = createTemporaryObject(railComponent, root, properties || {})
            verify(rail)
            selectedSpy.target = rail
            selectedSpy.clear()
            unlockSpy.target = rail
            unlockSpy.clear()
            return rail
        }
        function field(rail) {
            return findChild(rail, c => c.placeholderText !== undefined && c.textEdited !== undefined)
        }
        function list(rail) {
            return findChild(rail, c => c.orientation === ListView.Vertical && c.model === rail.categories)
        }
        function shownIds(rail) {
            const ids = []
            for (let i = 0; i < rail.categories.count; ++i)
                ids.push(rail.categories.idAt(i))
            return ids
        }
        function rowOf(rail, id) {
            const view = list(rail)
            for (let i = 0; i < view.count; ++i) {
                const row = view.itemAtIndex(i)
                if (row && row.categoryId === id)
                    return row
            }
            return null
        }

        function test_typingFiltersAndClearRestores() {
            const rail = makeRail()
            const input = field(rail)
            verify(input)
            compare(shownIds(rail).length, 7)
            mouseClick(input)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_P)
            compare(rail.categories.filter, "esp")
            compare(shownIds(rail), ["__all__", "__fav__", "__recent__", "2", "4"])
            keyClick(Qt.Key_X)
            compare(shownIds(rail), ["__all__", "__fav__", "__recent__"])

            const clear = findChild(input, c => c.clicked !== undefined && c.visible && c !== input)
            verify(clear)
            mouseClick(clear)
            compare(rail.categories.filter, "")
            compare(input.text, "")
            compare(shownIds(rail).length, 7)
            tryCompare(clear, "visible", false)
        }

        function test_tapSelectsOrAsksForUnlock() {
            const rail = makeRail()
            Fixtures.blockAdult(rail.categories, true)
            tryVerify(() => rowOf(rail, "3") !== null)
            mouseClick(rowOf(rail, "1"))
            compare(selectedSpy.count, 1)
            compare(selectedSpy.signalArguments[0][0], "1")
            // The rail never selects by itself.
            compare(rail.selectedCategory, "")

            mouseClick(rowOf(rail, "3"))
            compare(selectedSpy.count, 1)
            compare(unlockSpy.count, 1)
            compare(unlockSpy.signalArguments[0][0], "3")

            Fixtures.blockAdult(rail.categories, false)
            mouseClick(rowOf(rail, "3"))
            compare(selectedSpy.count, 2)
            compare(unlockSpy.count, 1)
        }
    }
}
