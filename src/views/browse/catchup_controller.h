#pragma once
// The catch-up page of one channel: its archived programmes by day (newest day first), the chosen day's
// programmes, and what playing one hands the on-demand player (the timeshift address, the "catchup:" key
// and the position of an earlier viewing to resume from).
#include "models/catalog.h"
#include "models/epg.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "models/vod_playback.h"
#include "value_rows_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orbanix {
class ScreenContext;
class CatalogCubit;
class LocalizationCubit;
class Navigator;
class SettingsCubit;
} // namespace orbanix

namespace orbanix::ui {

class CatchupController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator for a catch-up page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(orbanix::ui::ValueRowsModel* days READ days CONSTANT)
    Q_PROPERTY(orbanix::ui::ValueRowsModel* programmes READ programmes CONSTANT)
    Q_PROPERTY(int selectedDay READ selectedDay NOTIFY selectedDayChanged)

public:
    struct Dependencies {
        CatalogCubit& catalog;
        SettingsCubit& settings;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
    };

    // Starts loading the channel's archive at once.
    CatchupController(Dependencies deps, Channel channel, QObject* parent = nullptr);

    // What the on-demand player gets for a programme of the channel: the timeshift address for its length
    // in whole minutes (1..1440), its "catchup:" key, and the position of an unfinished earlier viewing.
    static VodPlayback playbackFor(const Playlist& playlist, const Channel& channel, const EpgEntry& entry,
                                   const std::optional<WatchMark>& mark);

    const Channel& channel() const { return channel_; }
    QString title() const;
    QString subtitle() const;
    bool loading() const { return loading_; }
    ValueRowsModel* days() { return &days_; }
    ValueRowsModel* programmes() { return &programmes_; }
    int selectedDay() const { return selectedDay_; }
    const QList<GuideDay>& archive() const { return archive_; }

    Q_INVOKABLE void selectDay(int index);
    // Plays a programme of the selected day in the on-demand player.
    Q_INVOKABLE void play(int index);

    QCoro::Task<void> _load();

signals:
    void loadingChanged();
    void selectedDayChanged();
    // Emitted once the archive is in (or turned out empty).
    void loaded();

private:
    void showDays();
    void showProgrammes();

    QPointer<CatalogCubit> catalog_;
    QPointer<SettingsCubit> settings_;
    ScreenContext& screen_;
    Channel channel_;

    bool loading_ = true;
    QList<GuideDay> archive_;
    int selectedDay_ = -1;
    ValueRowsModel days_;
    ValueRowsModel programmes_;
};

} // namespace orbanix::ui
