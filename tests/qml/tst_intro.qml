import QtQuick
import QtTest
import Orbanix.Components
import Orbanix.Shell
import Orbanix.Home
Item {
    id: root
    width: 900
    height: 600

    Component {
        id: introComponent
        IntroScreen {
            anchors.fill: parent
        }
    }

    SignalSpy {
        id: finishedSpy
        signalName: "finished"
    }

    TestCase {
        name: "IntroScreen"
        when: windowShown

        function makeIntro() {
            const intro = createTemporaryObject(introComponent, root)
            verify(intro)
            finishedSpy.target = intro
            finishedSpy.clear()
            tryVerify(() => intro.activeFocus, 2000)
            return intro
        }

        function test_anyKeyEndsItOnce() {
            const intro = makeIntro()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Escape)
            compare(finishedSpy.count, 1)
            verify(intro.timeline.finished)
            verify(!intro.timeline.running)
        }

        function test_clickEndsItOnce() {
            const intro = makeIntro()
            mouseClick(intro, 10, 10)
            mouseClick(intro, intro.width / 2, intro.height / 2)
            compare(finishedSpy.count, 1)
        }

        function test_keyThenClickStillOnce() {
            const intro = makeIntro()
            keyClick(Qt.Key_Return)
            mouseClick(intro)
            wait(300)
            compare(finishedSpy.count, 1)
        }

        function test_playsToTheEndByItself() {
            const intro = makeIntro()
            verify(intro.timeline.running)
            finishedSpy.wait(8000)
            compare(finishedSpy.count, 1)
            compare(intro.timeline.progress, 1)
        }
    }
}
