// The video view in a real OpenGL window (run under xvfb-run): frames of a real clip reach the screen,
// the fit modes frame them as promised, hiding the window pauses, and full screen comes and goes.
// Each case leaves a PNG of the window in the working directory for a person to look at.

#include "player/player_service.h"
#include "shared/platform/fullscreen.h"
#include "support/media_server.h"
#include "views/player/mpv_video_item.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace orbanix;
using namespace orbanix::test;
using namespace std::chrono_literals;

namespace {

// Share of sampled pixels in `area` that are clearly not black.
double litShare(const QImage& image, const QRect& area) {
    qint64 lit = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 3)
        for (int x = area.left(); x <= area.right(); x += 3) {
            ++all;
            if (qGray(image.pixel(x, y)) > 40) ++lit;
        }
    return all ? double(lit) / double(all) : 0.0;
}

struct Stage {
    MediaServer server;
    QQuickWindow window;
    PlayerService service{PlayerOptions{.audioOutput = u"null"_qs}};
    MpvVideoItem* item = nullptr;

    Stage() {
        window.setColor(Qt::black);
        window.resize(640, 360); // 16:9 around a 4:3 clip
        item = new MpvVideoItem(window.contentItem());
        item->setSize(QSizeF(640, 360));
        item->setPlayer(&service);
        window.show();
    }

    bool play() {
        QObject::connect(&service, &PlayerService::errorOccurred,
                         [](const QString& text) { qWarning("engine: %s", qPrintable(text)); });
        QCoro::waitFor(service.openVod(server.url(u"/vod.mp4"_qs), std::nullopt));
        const bool ok = QTest::qWaitFor(
            [this] { return item->framesRendered() >= 10 && service.position() > 0.5; }, 40000);
        if (!ok)
            qWarning("frames %d, position %f, playing %d, context %d", item->framesRendered(),
                     service.position(), service.playing(), service.renderContextReady());
        return ok;
    }

    QImage grab(const QString& name) {
        const QImage image = window.grabWindow();
        image.save(name + u".png"_qs);
        return image;
    }
};

} // namespace

class TestPlayerVideoItem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() == u"offscreen")
            QSKIP("needs an X display with OpenGL (run under xvfb-run)");
    }

    void framesReachTheWindow() {
        Stage stage;
        QVERIFY(stage.item->videoSupported());
        QTRY_VERIFY_WITH_TIMEOUT(stage.service.renderContextReady(), 20000);
        QVERIFY(stage.play());
        const QImage image = stage.grab(u"player_video_contain"_qs);
        QVERIFY2(litShare(image, QRect(160, 40, 320, 280)) > 0.3, "the picture is black");
        // Upright: the clip's red bar reaches the bottom left, its dark time-code box sits top left.
        const QColor bottomLeft = image.pixelColor(110, 330);
        QVERIFY2(bottomLeft.red() > 150 && bottomLeft.green() < 90 && bottomLeft.blue() < 90,
                 qPrintable(bottomLeft.name()));
        QVERIFY(litShare(image, QRect(140, 40, 30, 10)) < 0.3);
    }

    void fitModes_data() {
        QTest::addColumn<VideoFitMode>("fit");
        QTest::addColumn<bool>("pillarbox");
        QTest::newRow("contain leaves bars beside a 4:3 picture") << VideoFitMode::contain << true;
        QTest::newRow("cover fills the width") << VideoFitMode::cover << false;
        QTest::newRow("fill stretches to the edges") << VideoFitMode::fill << false;
    }
    void fitModes() {
        QFETCH(VideoFitMode, fit);
        QFETCH(bool, pillarbox);
        Stage stage;
        stage.service.applyFit(fit);
        QVERIFY(stage.play());
        const int before = stage.item->framesRendered();
        QTRY_VERIFY_WITH_TIMEOUT(stage.item->framesRendered() > before + 5, 20000);
        const QImage image = stage.grab(u"player_video_fit_%1"_qs.arg(int(fit)));
        // A 4:3 picture contained in 640x360 is 480 wide: 80 black columns on each side.
        const double edges =
            (litShare(image, QRect(0, 20, 60, 320)) + litShare(image, QRect(580, 20, 60, 320))) / 2;
        if (pillarbox)
            QVERIFY2(edges < 0.02, qPrintable(QString::number(edges)));
        else
            QVERIFY2(edges > 0.3, qPrintable(QString::number(edges)));
        QVERIFY(litShare(image, QRect(200, 60, 240, 240)) > 0.3);
    }

    void hidingTheWindowPauses() {
        Stage stage;
        QVERIFY(stage.play());
        QVERIFY(stage.service.playing());
        stage.window.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!stage.service.playing(), 10000);
        // Paused by the view, not by the end of the clip.
        QVERIFY(!stage.service.completed());
        // It never resumes by itself.
        stage.window.show();
        QTest::qWait(500);
        QVERIFY(!stage.service.playing());
    }

    void fullscreenComesAndGoes() {
        Stage stage;
        QTRY_VERIFY_WITH_TIMEOUT(stage.window.isExposed(), 10000);
        setAppFullscreen(true, &stage.window);
        QCOMPARE(stage.window.visibility(), QWindow::FullScreen);
        setAppFullscreen(false, &stage.window);
        QCOMPARE(stage.window.visibility(), QWindow::Windowed);
    }

    // The page's item goes first (its render context freed on the render thread): the engine plays on
    // without a picture until the service is disposed, which then lets go of it.
    void itemGoesBeforeTheService() {
        Stage stage;
        QVERIFY(stage.play());
        const std::weak_ptr<MpvCore> core = stage.service.core();
        delete stage.item;
        stage.item = nullptr;
        QTest::qWait(300);
        const double at = stage.service.position();
        QTRY_VERIFY_WITH_TIMEOUT(stage.service.position() > at + 0.3, 10000);
        QVERIFY(!core.expired());
        stage.service.dispose();
        QVERIFY(!stage.service.core());
        QVERIFY(stage.service.isDisposed());
        const double stoppedAt = stage.service.position();
        QTest::qWait(500);
        QCOMPARE(stage.service.position(), stoppedAt);
    }
};

int main(int argc, char** argv) {
    // libmpv renders through OpenGL; the scene graph must use it too.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestPlayerVideoItem test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_player_video_item.moc"
