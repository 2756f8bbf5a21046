#include "catchup_controller.h"

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/settings_cubit.h"
#include "browse_format.h"
#include "models/catchup_playback.h"

namespace orbanix::ui {

CatchupController::CatchupController(Dependencies deps, Channel channel, QObject* parent)
    : QObject(parent)
    , catalog_(&deps.catalog)
    , settings_(&deps.settings)
    , screen_(deps.screen)
    , channel_(std::move(channel))
    , days_({"label", "count"})
    , programmes_({"time", "duration", "title", "description"}) {
    // Times follow the clock format and days the language as they change, with the page open.
    connect(settings_, &SettingsCubit::stateChanged, this, &CatchupController::showProgrammes);
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, [this] {
        showDays();
        showProgrammes();
    });
    _load();
}

QString CatchupController::title() const {
    return screen_.t(QStringLiteral("catch_up"));
}

QString CatchupController::subtitle() const {
    return channel_.name + QStringLiteral(" · ") + QString::number(channel_.tvArchiveDuration) + u' ' +
           screen_.t(QStringLiteral("days"));
}

VodPlayback CatchupController::playbackFor(const Playlist& playlist, const Channel& channel,
                                           const EpgEntry& entry, const std::optional<WatchMark>& mark) {
    return catchupPlayback(playlist, channel, entry, mark);
}

QCoro::Task<void> CatchupController::_load() {
    if (!catalog_) co_return;
    QPointer<CatchupController> self(this);
    // A fresh guide: the archive of the last minutes is what the short-lived cache would miss.
    const ChannelGuide guide = co_await catalog_->guide(channel_, true);
    if (!self) co_return;
    archive_ = guide.archivedByDay(channel_.tvArchiveDuration, screen_.now());
    showDays();
    loading_ = false;
    emit loadingChanged();
    selectedDay_ = -1;
    selectDay(0);
    emit loaded();
}

void CatchupController::showDays() {
    const QLocale locale = screen_.locale();
    QList<QVariantList> rows;
    for (const GuideDay& day : archive_)
        rows.append({formatDay(day.date, locale), int(day.entries.size())});
    days_.setRows(std::move(rows));
}

void CatchupController::showProgrammes() {
    if (selectedDay_ < 0 || selectedDay_ >= archive_.size()) return;
    const bool h12 = settings_ && settings_->state().clockFormat == ClockFormat::h12;
    const QLocale locale = screen_.locale();
    QList<QVariantList> rows;
    for (const EpgEntry& e : archive_[selectedDay_].entries)
        rows.append({formatTime(e.start, h12, locale),
                     QString::number(e.durationMinutes()) + QStringLiteral(" min"), e.title, e.description});
    programmes_.setRows(std::move(rows));
}

void CatchupController::selectDay(int index) {
    if (index < 0 || index >= archive_.size() || index == selectedDay_) return;
    selectedDay_ = index;
    showProgrammes();
    emit selectedDayChanged();
}

void CatchupController::play(int index) {
    if (!catalog_ || !catalog_->state().playlist) return;
    if (selectedDay_ < 0 || index < 0 || index >= archive_[selectedDay_].entries.size()) return;
    const EpgEntry& entry = archive_[selectedDay_].entries[index];
    const QString key = WatchMark::catchupKey(channel_.streamId, entry.start);
    VodPlayback playback = playbackFor(*catalog_->state().playlist, channel_, entry, catalog_->markFor(key));
    screen_.navigator().push(VodPlayerPage{std::move(playback)});
}

} // namespace orbanix::ui
