#pragma once

// The composition root. AppServices owns the repositories and clients, in the order each needs the
// previous ones; AppRoot owns the state holders and the navigator and makes every connection between
// them, here and nowhere else: holders never call each other, they follow the configuration or are told
// by this root.

#include "app/content_lock.h"
#include "app/hit_opener.h"
#include "app/navigator.h"
#include "app/pin_prompt.h"
#include "app/portal_options.h"
#include "app/screen_context.h"
#include "app/sections.h"
#include "blocs/adult_gate_cubit.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/remote_cubit.h"
#include "blocs/search_cubit.h"
#include "blocs/settings_cubit.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/remote_lists_repository.h"
#include "repositories/xtream_client.h"
#include "shared/i18n/app_strings.h"

#include <QCoro/QCoroTask>

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace orbanix {

class SecretBox;

class AppServices {
public:
    // `store` is initialised.
    explicit AppServices(LocalStore& store, const PortalOptions& portal = {});
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // Loads the configuration (migrations, identity) and deletes folders of playlists no longer configured.
    QCoro::Task<void> load();

    LocalStore& store;
    SecretBox& secrets;
    // One manager for every request of the program: a reply whose manager is gone never finishes.
    QNetworkAccessManager network;
    XtreamClient xtream;
    M3uParser m3u;
    ConfigRepository config;
    CatalogRepository catalog;
    RemoteListsRepository remoteLists;
};

// Keeps the active playlist open: opens it after the first frame and whenever the configuration names
// another one, closes the pages laid over the old one, and hands the open catalog a changed record of the
// same playlist (a new password from the portal) so stream addresses use it at once. An active playlist
// locked by its PIN is not opened until the PIN is entered: it is asked for at once, and cancelling leads
// to the playlists page.
class ActivePlaylistKeeper : public QObject {
    Q_OBJECT
public:
    ActivePlaylistKeeper(ConfigRepository& config, SettingsCubit& settings, CatalogCubit& catalog,
                         Navigator& navigator, ContentLock& lock, PinPrompt& prompt,
                         QObject* parent = nullptr);

    // Starts following the configuration and opens the active playlist unless it is the open one.
    void start();
    bool started() const { return started_; }
    // The PIN of the active playlist is being asked for.
    bool askingPin() const { return asking_; }

signals:
    // The outcome of the PIN question to show the user (a translation key).
    void message(const QString& key);

private:
    void follow();
    QCoro::Task<void> askPin(QString playlistId);

    ConfigRepository& config_;
    SettingsCubit& settings_;
    CatalogCubit& catalog_;
    Navigator& navigator_;
    ContentLock& lock_;
    PinPrompt& prompt_;
    bool started_ = false;
    bool asking_ = false;
    // The locked playlist whose PIN was last asked for: asked again only when another one becomes active.
    QString askedFor_;
};

class AppRoot : public QObject {
    Q_OBJECT
public:
    // `services` are loaded; `strings` are the translations of the configured language.
    AppRoot(AppServices& services, AppStrings strings, QObject* parent = nullptr);
    ~AppRoot() override;

    AppServices& services() { return services_; }
    ConfigRepository& config() { return services_.config; }
    CatalogRepository& catalogRepository() { return services_.catalog; }

    LocalizationCubit& localization() { return localization_; }
    SettingsCubit& settings() { return settings_; }
    PlaylistCubit& playlists() { return playlists_; }
    CatalogCubit& catalog() { return catalog_; }
    RemoteCubit& remote() { return remote_; }
    SearchCubit& search() { return search_; }
    AdultGateCubit& adultGate() { return adultGate_; }
    Navigator& navigator() { return navigator_; }
    // How the window shows the screens under the root gate and the home screen's sections.
    Sections& sections() { return sections_; }
    // What every screen controller is given: translations, clock, navigator and the window's message line.
    ScreenContext& screen() { return screen_; }
    // The one PIN dialog's request, answered by the dialog in the window.
    PinPrompt& pinPrompt() { return pinPrompt_; }
    // The parental lock's one answer for every path to a title.
    ContentLock& contentLock() { return lock_; }
    ActivePlaylistKeeper& activePlaylist() { return keeper_; }
    // Opens search hits, waiting across a switch of the active playlist.
    HitOpener& hitOpener() { return hitOpener_; }

    // How often the portal is asked for the device's playlists while the program runs.
    static constexpr std::chrono::seconds kPortalSyncPeriod{900};
    // Starts keeping the active playlist open, runs the first portal sync (not waited for) and then one
    // every kPortalSyncPeriod. Runs once; the window calls it after its first frame.
    void start();
    bool started() const { return started_; }
    // One portal sync; what it changes reaches the holders through the configuration.
    QCoro::Task<void> syncRemoto();
    const QTimer& portalTimer() const { return portalTimer_; }
    // Another period between portal syncs (tests shorten it).
    void setPortalSyncPeriod(std::chrono::milliseconds period) { portalTimer_.setInterval(period); }

private:
    void connectHolders();

    AppServices& services_;
    QTimer portalTimer_;
    bool started_ = false;
    LocalizationCubit localization_;
    SettingsCubit settings_;
    PlaylistCubit playlists_;
    CatalogCubit catalog_;
    RemoteCubit remote_;
    SearchCubit search_;
    AdultGateCubit adultGate_;
    Navigator navigator_;
    ScreenContext screen_;
    PinPrompt pinPrompt_;
    ContentLock lock_;
    ActivePlaylistKeeper keeper_;
    HitOpener hitOpener_;
    std::weak_ptr<const Catalog>
        indexesPreparedFor_; // the open catalog the channel indexes were last made for
    // Last: the section controllers still shown go before everything they use.
    Sections sections_;
};

} // namespace orbanix
