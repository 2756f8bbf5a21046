#pragma once
// Everything the home screen decides: which section is shown, what the body shows for the catalog load,
// the top bar (title, counts or expiry warning, sync activity, clock) and the overview's five rows. The
// QML only lays these out and forwards clicks.
#include "app/navigator.h"
#include "browse_models.h"
#include "models/catalog_query.h"
#include "resume_model.h"
#include "sync_status.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

class TestHomeController;

namespace orbanix {
class ScreenContext;
class CatalogCubit;
class PlaylistCubit;
class SettingsCubit;
class AdultGateCubit;
class LocalizationCubit;
} // namespace orbanix

namespace orbanix::ui {

class HomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the home screen")
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QVariantList railEntries READ railEntries CONSTANT)
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY bodyChanged)
    Q_PROPERTY(QString title READ title NOTIFY topBarChanged)
    Q_PROPERTY(bool expired READ expired NOTIFY topBarChanged)
    Q_PROPERTY(QString countsText READ countsText NOTIFY topBarChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY topBarChanged)
    // The refresh running, for the top bar's stage, bar, figures and cancel.
    Q_PROPERTY(orbanix::ui::SyncStatus* sync READ sync CONSTANT)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY topBarChanged)
    Q_PROPERTY(bool overviewEmpty READ overviewEmpty NOTIFY overviewChanged)
    Q_PROPERTY(orbanix::ui::ResumeModel* resume READ resume CONSTANT)
    Q_PROPERTY(orbanix::ui::ChannelListModel* recentChannels READ recentChannels CONSTANT)
    Q_PROPERTY(orbanix::ui::ChannelListModel* favoriteChannels READ favoriteChannels CONSTANT)
    Q_PROPERTY(orbanix::ui::PosterModel* latestMovies READ latestMovies CONSTANT)
    Q_PROPERTY(orbanix::ui::PosterModel* latestSeries READ latestSeries CONSTANT)

public:
    // What the body shows: the catalog is loading (or not opened yet), failed, or ready.
    enum class Body { Loading, Failure, Ready };
    Q_ENUM(Body)
    // The sections of the home screen, numbered as its body stacks them (the rail shows the guide beside
    // Live).
    enum Section { Overview = 0, Live, Movies, Series, Search, Settings, Guide, SectionCount };
    Q_ENUM(Section)
    // The two channel rows of the overview.
    enum class ChannelRow { Recent, Favorite };
    Q_ENUM(ChannelRow)

    static constexpr int kResumeLimit = 12;
    static constexpr std::chrono::seconds kClockPeriod{20};

    struct Dependencies {
        CatalogCubit& catalog;
        PlaylistCubit& playlists;
        SettingsCubit& settings;
        AdultGateCubit& adultGate;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
    };

    // Over the given state holders and screen context. The application makes one for the home screen (its
    // factory is registered at start-up).
    explicit HomeController(Dependencies deps, QObject* parent = nullptr);
    ~HomeController() override;

    int section() const { return section_; }
    void setSection(int section);
    // The rail's entries in its order, one per section: {"section": the Section, "labelKey": the
    // translation key of its label, "icon": the name of its icon}.
    static QVariantList railEntries();
    Body body() const { return body_; }
    QString errorText() const { return errorText_; }
    QString title() const { return title_; }
    bool expired() const { return expired_; }
    QString countsText() const { return countsText_; }
    bool syncing() const { return syncing_; }
    SyncStatus* sync() { return &sync_; }
    QString clockText() const { return clockText_; }
    QString footerText() const { return footerText_; }
    bool overviewEmpty() const { return overviewEmpty_; }
    ResumeModel* resume() { return &resume_; }
    ChannelListModel* recentChannels() { return &recent_; }
    ChannelListModel* favoriteChannels() { return &favorites_; }
    PosterModel* latestMovies() { return &movies_; }
    PosterModel* latestSeries() { return &series_; }
    const QTimer& clockTimer() const { return clock_; }

    // The top bar's clock text for a time and format, in the locale of the app's language.
    static QString formatClock(const QTime& time, bool h12, const QLocale& locale);

    // A forced sync of the open playlist; reports the outcome through `snack`.
    Q_INVOKABLE void refresh() { _refresh(); }
    // Reopens the failed playlist with a fresh sync; nothing without a playlist.
    Q_INVOKABLE void retry();

    // Opens the movie or series of a continue-watching card, or reports "no_information".
    Q_INVOKABLE void openResume(int index);
    // Opens the live player on a channel of one of the channel rows, zapping through that row.
    Q_INVOKABLE void playChannel(orbanix::ui::HomeController::ChannelRow row, int index);
    Q_INVOKABLE void openMovie(int index);
    Q_INVOKABLE void openSeries(int index);
    Q_INVOKABLE void openPlaylists();

signals:
    void sectionChanged();
    void bodyChanged();
    void topBarChanged();
    void clockChanged();
    void overviewChanged();

private:
    friend class ::TestHomeController;
    QCoro::Task<void> _refresh();

    void open(PageRequest request);
    void update();
    void updateTopBar();
    void updateClock();
    void updateOverview(bool force);

    QPointer<CatalogCubit> catalog_;
    QPointer<PlaylistCubit> playlists_;
    QPointer<SettingsCubit> settings_;
    QPointer<AdultGateCubit> adultGate_;
    ScreenContext& screen_;
    QTimer clock_;

    int section_ = Overview;
    Body body_ = Body::Loading;
    QString errorText_;
    QString title_;
    bool expired_ = false;
    QString countsText_;
    bool syncing_ = false;
    SyncStatus sync_;
    QString clockText_;
    QString footerText_;
    bool overviewEmpty_ = true;

    // What the overview was computed from; it is recomputed only when one of them changes.
    std::shared_ptr<const IndexedCatalog> shownIndex_;
    PlaylistState shownState_;
    bool shownBlocked_ = false;

    ResumeModel resume_;
    ChannelListModel recent_;
    ChannelListModel favorites_;
    PosterModel movies_;
    PosterModel series_;
};

} // namespace orbanix::ui
