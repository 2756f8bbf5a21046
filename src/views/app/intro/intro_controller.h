#pragma once
// The intro's timeline: one 2.9 s run from 0 to 1 and the six curves the view draws from it. The intro
// ends when the run completes, on any key or on a click, and reports that exactly once.
#include <QBrush>
#include <QEasingCurve>
#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace orbanix::ui {

class IntroController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(qreal fadeIn READ fadeIn NOTIFY progressChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY progressChanged)
    Q_PROPERTY(qreal sweep READ sweep NOTIFY progressChanged)
    Q_PROPERTY(qreal glow READ glow NOTIFY progressChanged)
    Q_PROPERTY(qreal fadeOut READ fadeOut NOTIFY progressChanged)
    Q_PROPERTY(qreal scaleOut READ scaleOut NOTIFY progressChanged)
    Q_PROPERTY(bool finished READ isFinished NOTIFY finished)
    // Starts the run when set; the view sets it once it is shown.
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    static constexpr int kDurationMs = 2900;

    explicit IntroController(QObject* parent = nullptr);

    // One curve of the timeline: `from` to `to` over the share begin..end of the run, eased.
    struct Interval {
        double begin, end;
        double from, to;
        QEasingCurve curve;
        double at(double t) const;
    };

    qreal progress() const { return t_; }
    // Jumps the timeline (tests and screenshots stop it at chosen moments).
    Q_INVOKABLE void seek(qreal t);
    qreal fadeIn() const;
    qreal scale() const;
    qreal sweep() const;
    qreal glow() const;
    qreal fadeOut() const;
    qreal scaleOut() const;
    bool isFinished() const { return finished_; }
    bool running() const { return anim_.state() == QAbstractAnimation::Running; }
    void setRunning(bool on);

    // Ends the intro: the first call reports `finished`, later ones do nothing.
    Q_INVOKABLE void finish();

signals:
    void progressChanged();
    void runningChanged();
    void finished();

private:
    QVariantAnimation anim_;
    qreal t_ = 0;
    bool finished_ = false;
};

// The wordmark with a light band passing diagonally over it: the image, then a top-left to bottom-right
// gradient painted only where the image is (source-atop), its bright middle at `sweep` (-0.3 .. 1.3).
class SweepWordmark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal sweep READ sweep WRITE setSweep NOTIFY sweepChanged)
    // The image's height for the item's width (its aspect ratio kept).
    Q_PROPERTY(qreal aspectHeight READ aspectHeight NOTIFY sourceChanged)

public:
    explicit SweepWordmark(QQuickItem* parent = nullptr);
    QString source() const { return source_; }
    void setSource(const QString& source);
    qreal sweep() const { return sweep_; }
    void setSweep(qreal s);
    qreal aspectHeight() const;
    void paint(QPainter* painter) override;

    // The gradient's stops for a sweep value, each clamped to 0..1.
    static QGradientStops sweepStops(qreal s);

signals:
    void sourceChanged();
    void sweepChanged();

private:
    QString source_;
    QImage image_;
    qreal sweep_ = -0.3;
};

} // namespace orbanix::ui
