/*
 * Runs an animation from 0 to 1 and computes the intro's visual values from its position, then
 * paints an image recoloured by a moving gradient. The curves are pure functions of t_, so a tick
 * or a seek needs just one progressChanged to refresh them all. The natural end of the run and an
 * early dismissal meet in finish(). The painted item keeps no link to the timeline: its sweep is
 * set from outside.
 */
#include "intro_controller.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <algorithm>

namespace orbanix::ui {

namespace {

// Material's standard curves as cubic Béziers.
QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    // The spline starts at (0, 0) implicitly and the segment ends at (1, 1), so an eased interval
    // lands exactly on its end value.
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return c;
}
const QEasingCurve kEaseOut = bezier(0.0, 0.0, 0.58, 1.0);
const QEasingCurve kEaseOutCubic = bezier(0.215, 0.61, 0.355, 1.0);
const QEasingCurve kEaseInOut = bezier(0.42, 0.0, 0.58, 1.0);
const QEasingCurve kEaseIn = bezier(0.42, 0.0, 1.0, 1.0);

} // namespace

double IntroController::Interval::at(double t) const {
    // Clamping holds `from` before the interval and `to` after it. For fadeIn at t = 0.26, (0.26 -
    // 0.10) / 0.32 gives 0.5, which the curve then eases. begin must be below end, or this divides
    // by zero.
    const double local = std::clamp((t - begin) / (end - begin), 0.0, 1.0);
    return from + (to - from) * curve.valueForProgress(local);
}

IntroController::IntroController(QObject* parent)
    : QObject(parent) {
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(kDurationMs);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toReal();
        emit progressChanged();
    });
    connect(&anim_, &QVariantAnimation::stateChanged, this, &IntroController::runningChanged);
    connect(&anim_, &QVariantAnimation::finished, this, &IntroController::finish);
}

void IntroController::seek(qreal t) {
    // Stop first, or the next tick would overwrite the chosen position. Seeking to 1 does not
    // finish the intro.
    anim_.stop();
    t_ = std::clamp<qreal>(t, 0, 1);
    emit progressChanged();
}

qreal IntroController::fadeIn() const {
    return Interval{0.10, 0.42, 0, 1, kEaseOut}.at(t_);
}
qreal IntroController::scale() const {
    return Interval{0.10, 0.55, 1.08, 1.0, kEaseOutCubic}.at(t_);
}
qreal IntroController::sweep() const {
    return Interval{0.28, 0.72, -0.3, 1.3, kEaseInOut}.at(t_);
}
qreal IntroController::glow() const {
    // Up over the first half of its interval, down over the second, each half eased.
    const double mid = (0.30 + 0.78) / 2;
    // The peak is at 0.54, where both halves give 1, so the switch between them causes no jump.
    return t_ <= mid ? Interval{0.30, mid, 0, 1, kEaseInOut}.at(t_)
                     : Interval{mid, 0.78, 1, 0, kEaseInOut}.at(t_);
}
qreal IntroController::fadeOut() const {
    return Interval{0.86, 1.00, 1, 0, kEaseIn}.at(t_);
}
qreal IntroController::scaleOut() const {
    return Interval{0.80, 1.00, 1.0, 1.12, kEaseIn}.at(t_);
}

void IntroController::setRunning(bool on) {
    if (on == running()) return;
    // Starting a stopped animation begins again from 0; once finished, the request is refused.
    if (on && !finished_)
        anim_.start();
    else
        anim_.stop();
}

void IntroController::finish() {
    if (finished_) return;
    // Set before stopping and emitting, so a slot that calls finish() again returns at the guard.
    finished_ = true;
    anim_.stop();
    emit finished();
}

SweepWordmark::SweepWordmark(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setMipmap(true);
}

void SweepWordmark::setSource(const QString& source) {
    if (source_ == source) return;
    source_ = source;
    // A file that cannot be loaded leaves a null image, for which aspectHeight() gives 0 and
    // paint() draws nothing.
    image_ = QImage(source);
    emit sourceChanged();
    update();
}

void SweepWordmark::setSweep(qreal s) {
    if (qFuzzyCompare(sweep_, s)) return;
    sweep_ = s;
    emit sweepChanged();
    update();
}

qreal SweepWordmark::aspectHeight() const {
    return image_.isNull() ? 0 : width() * image_.height() / qreal(image_.width());
}

QGradientStops SweepWordmark::sweepStops(qreal s) {
    const QColor edge = QColor::fromRgba(0xFFDDE6FF);
    const QColor white = Qt::white;
    // At s = 0.5 the stops are 0.2, 0.38, 0.5, 0.62 and 0.8. At -0.3 they all clamp to 0 and at
    // 1.3 to 1, leaving the edge colour everywhere, so the band enters and leaves without a jump.
    const std::pair<qreal, QColor> raw[] = {
        {s - 0.3, edge}, {s - 0.12, white}, {s, white}, {s + 0.12, white}, {s + 0.3, edge}};
    QGradientStops stops;
    for (const auto& [at, color] : raw)
        stops.append({std::clamp<qreal>(at, 0, 1), color});
    return stops;
}

void SweepWordmark::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);

    // Paint into a layer of its own so source-atop sees only the wordmark's pixels.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The layer is sized in device pixels but drawn in item coordinates: 200x50 at a ratio of 2
    // makes 400x100 pixels.
    QImage layer((size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.drawImage(target, image_);
        QLinearGradient band(QPointF(0, 0), QPointF(width(), height()));
        // QGradient wants strictly ordered stops; equal clamped positions keep the later colour.
        band.setStops(sweepStops(sweep_));
        // Both gradient colours are opaque, so they replace the image's own colours and only its
        // alpha survives as the shape.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(QRectF(QPointF(0, 0), size()), band);
    }
    painter->drawImage(QRectF(QPointF(0, 0), size()), layer);
}

} // namespace orbanix::ui
