/*
 * Turns the progress of the followed sync into the translated texts and figures that QML binds to.
 * Following a control, its progress signal, a cancel and a language change all end in `_update`,
 * which recomputes everything and signals only when a value differs. The text builders are static
 * and work from their arguments alone.
 */
#include "sync_status.h"

#include <QLocale>

#include <cmath>
#include <utility>

namespace orbanix::ui {

namespace {

QString megabytes(qint64 bytes) {
    // Decimal megabytes with the locale's separators: 12,400,000 bytes read "12.4" in English.
    return QLocale().toString(double(bytes) / 1e6, 'f', 1);
}

} // namespace

SyncStatus::SyncStatus(Translate translate, QObject* parent)
    : QObject(parent)
    , t_(std::move(translate)) {}

void SyncStatus::follow(std::shared_ptr<SyncControl> control) {
    if (control == control_) return;
    // The previous control must be let go first, or its progress would keep triggering updates
    // here.
    disconnect(connection_);
    control_ = std::move(control);
    if (control_)
        connection_ = connect(control_.get(), &SyncControl::progressChanged, this, &SyncStatus::_update);
    _update();
}

void SyncStatus::cancel() {
    if (!control_ || control_->cancelled()) return;
    control_->cancel();
    // Shows the cancelling state at once instead of at the next progress signal.
    _update();
}

SyncStatus::Texts SyncStatus::textsOf(const SyncProgress& p, const Translate& t) {
    Texts out;
    // The key is built from the stage's name, so each stage shown needs a translation under
    // "sync_stage_".
    out.stage = p.waiting ? t(QStringLiteral("sync_waiting")) : t(u"sync_stage_"_qs + syncStageName(p.stage));
    QStringList parts;
    if (p.total > 0)
        parts << t(QStringLiteral("sync_of_megabytes"))
                     .replace(u"{done}"_qs, megabytes(p.bytes))
                     .replace(u"{total}"_qs, megabytes(p.total));
    else if (p.bytes > 0)
        parts << megabytes(p.bytes) + u" MB"_qs << QLocale().toString(p.rate / 1e6, 'f', 1) + u" MB/s"_qs;
    // Zero entries are shown; a negative count leaves the part out.
    if (p.entries >= 0)
        parts << t(QStringLiteral("sync_entries")).replace(u"{count}"_qs, QLocale().toString(p.entries));
    out.detail = parts.join(u"  \u00B7  "_qs);
    out.accessible = out.stage;
    if (p.total > 0)
        out.accessible += u", "_qs + QString::number(int(std::floor(p.fraction() * 100))) + u" %"_qs;
    else if (!out.detail.isEmpty())
        out.accessible += u", "_qs + out.detail;
    return out;
}

QString SyncStatus::stalledText(SyncStage stage, const Translate& t) {
    QString what;
    switch (stage) {
    case SyncStage::signingIn:
    case SyncStage::liveCategories:
    case SyncStage::liveChannels:
    case SyncStage::movieCategories:
    case SyncStage::movies:
    case SyncStage::seriesCategories:
    case SyncStage::series:
        what = t(u"sync_sending_"_qs + syncStageName(stage));
        break;
    case SyncStage::guideDownloading:
    case SyncStage::guideReading:
        what = t(QStringLiteral("sync_sending_guide"));
        break;
    // Stages not listed above are described as sending the playlist, including one added later
    // without a case here.
    default:
        what = t(QStringLiteral("sync_sending_playlist"));
        break;
    }
    return t(QStringLiteral("sync_stalled")).replace(u"{what}"_qs, what);
}

void SyncStatus::_update() {
    const SyncProgress p = control_ ? control_->progress() : SyncProgress{};
    const bool active = control_ && p.stage != SyncStage::idle;
    const Texts texts = active ? textsOf(p, t_) : Texts{};
    const double fraction = active ? p.fraction() : -1;
    const bool cancelling = control_ && control_->cancelled();
    // Without this check, each progress signal would make QML evaluate its bindings again even
    // when nothing visible changed.
    if (active == active_ && texts.stage == stageText_ && texts.detail == detailText_ &&
        fraction == fraction_ && texts.accessible == accessibleText_ && cancelling == cancelling_)
        return;
    active_ = active;
    stageText_ = texts.stage;
    detailText_ = texts.detail;
    accessibleText_ = texts.accessible;
    fraction_ = fraction;
    cancelling_ = cancelling;
    // Emitted after all fields are set, so a binding never reads a mix of old and new values.
    emit changed();
}

} // namespace orbanix::ui
