import QtQuick
import QtTest
import Orbanix.Components
import Orbanix.Shell
import Orbanix.Home
// The horizontal strip: arrows only where there is more to see, nudges of 80 % of the width that stop
// at both ends, and the mouse wheel scrolling sideways.
Item {
    id: root
    width: 600
    height: 300

    Component {
        id: stripComponent
        HorizontalStrip {
            width: 400
            stripHeight: 120
            spacing: 0
            delegate: Rectangle {
                required property int index
                width: 100
                height: 120
                color: index % 2 ? "steelblue" : "navy"
            }
        }
    }

    // A page that scrolls vertically with a strip in it, as the home overview holds its rows.
    Component {
        id: pageComponent
        Flickable {
            id: page
            property alias strip: inner
            width: 600
            height: 300
            contentHeight: 1200
            boundsBehavior: Flickable.StopAtBounds
            HorizontalStrip {
                id: inner
                y: 0
                width: 400
                stripHeight: 120
                spacing: 0
                model: 20
                delegate: Rectangle {
                    required property int index
                    width: 100
                    height: 120
                    color: "navy"
                }
            }
        }
    }

    TestCase {
        name: "HorizontalStrip"
        when: windowShown

        // 400 wide with margins of 16 at both ends: `tiles` of 100 give a scroll range of tiles * 100 + 32 - 400.
        function makeStrip(tiles) {
            const strip = createTemporaryObject(stripComponent, root, {model: tiles})
            verify(strip)
            tryCompare(strip.view, "count", tiles)
            return strip
        }
        function arrows(strip) {
            const found = []
            for (let i = 0; i < strip.children.length; ++i) {
                const child = strip.children[i]
                if (child.iconName !== undefined)
                    found.push(child)
            }
            compare(found.length, 2)
            return {back: found[0].iconName === "chevron_left" ? found[0] : found[1],
                    forward: found[0].iconName === "chevron_left" ? found[1] : found[0]}
        }
        function clickArrow(arrow) {
            tryCompare(arrow, "opacity", 1)
            mouseClick(arrow)
        }

        function test_arrowsShowOnlyWhereThereIsMore() {
            const strip = makeStrip(20)
            const a = arrows(strip)
            compare(strip.maxPosition, 1632)
            compare(strip.position, 0)
            tryCompare(a.forward, "visible", true)
            compare(a.back.visible, false)

            clickArrow(a.forward)
            tryCompare(strip, "position", 320)
            tryCompare(a.back, "visible", true)
            verify(a.forward.visible)
        }

        function test_nudgesStopAtBothEnds() {
            const strip = makeStrip(20)
            const a = arrows(strip)
            for (let i = 0; i < 5; ++i) {
                clickArrow(a.forward)
                tryCompare(strip, "position", 320 * (i + 1))
            }
            // 1600 + 320 would pass the end: the last nudge stops there and the forward arrow goes.
            clickArrow(a.forward)
            tryCompare(strip, "position", 1632)
            tryCompare(a.forward, "visible", false)
            verify(a.back.visible)

            clickArrow(a.back)
            tryCompare(strip, "position", 1312)
            for (const target of [992, 672, 352, 32, 0]) {
                clickArrow(a.back)
                tryCompare(strip, "position", target)
            }
            tryCompare(a.back, "visible", false)
        }

        function test_wheelScrollsSideways() {
            const strip = makeStrip(20)
            // One notch down moves forward by 3 x 40; a notch up from the start goes nowhere.
            mouseWheel(strip, 200, 60, 0, -120)
            compare(strip.position, 120)
            mouseWheel(strip, 200, 60, 0, 120)
            mouseWheel(strip, 200, 60, 0, 120)
            compare(strip.position, 0)
            // A sideways notch counts too, and the larger component wins when both move.
            mouseWheel(strip, 200, 60, -120, 0)
            compare(strip.position, 120)
            mouseWheel(strip, 200, 60, -120, -360)
            compare(strip.position, 480)
            // Far past the end stops at the end.
            for (let i = 0; i < 20; ++i)
                mouseWheel(strip, 200, 60, 0, -120)
            compare(strip.position, 1632)
        }

        function test_wheelScrollsThePageOnceTheStripIsAtItsEnd() {
            const page = createTemporaryObject(pageComponent, root)
            verify(page)
            tryCompare(page.strip.view, "count", 20)
            // Back from the start: the strip cannot move, so the page takes the notch (and stays at its top).
            mouseWheel(page.strip, 200, 60, 0, 120)
            compare(page.contentY, 0)
            // Forward to the strip's end: the page stays put while the strip moves.
            for (let i = 0; i < 14; ++i)
                mouseWheel(page.strip, 200, 60, 0, -120)
            compare(page.strip.position, page.strip.maxPosition)
            compare(page.contentY, 0)
            // One more notch at the end scrolls the page down.
            mouseWheel(page.strip, 200, 60, 0, -120)
            compare(page.strip.position, page.strip.maxPosition)
            tryVerify(() => page.contentY > 0)
        }

        function test_noArrowsWhenEverythingFits() {
            const strip = makeStrip(3)
            const a = arrows(strip)
            compare(strip.maxPosition, 0)
            mouseWheel(strip, 200, 60, 0, -120)
            compare(strip.position, 0)
            wait(300)
            verify(!a.back.visible)
            verify(!a.forward.visible)
        }
    }
}
