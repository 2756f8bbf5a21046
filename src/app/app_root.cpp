#include "app/app_root.h"

#include "blocs/playlist_cubit.h"
#include "build_config.h"
#include "repositories/secret_box.h"

namespace orbanix {

AppServices::AppServices(LocalStore& s, const PortalOptions& portal)
    : store(s)
    , secrets(SecretBox::instance())
    , xtream(&network)
    , m3u(&network)
    , config(store, secrets)
    , catalog(store, xtream, m3u)
    , remoteLists(config, network, portal.url.value_or(QString::fromUtf8(build::portalUrl)),
                  portal.timeout.value_or(RemoteListsRepository::kDefaultTimeout)) {}

AppServices::~AppServices() = default;

QCoro::Task<void> AppServices::load() {
    co_await config.load();
    co_await config.pruneOrphanCaches();
    co_await store.sweepInterruptedWrites();
}

ActivePlaylistKeeper::ActivePlaylistKeeper(ConfigRepository& config, SettingsCubit& settings,
                                           CatalogCubit& catalog, Navigator& navigator, ContentLock& lock,
                                           PinPrompt& prompt, QObject* parent)
    : QObject(parent)
    , config_(config)
    , settings_(settings)
    , catalog_(catalog)
    , navigator_(navigator)
    , lock_(lock)
    , prompt_(prompt) {}

void ActivePlaylistKeeper::start() {
    if (started_) return;
    started_ = true;
    connect(&config_, &ConfigRepository::activePlaylistChanged, this, &ActivePlaylistKeeper::follow);
    // A PIN entered for the active playlist (here or on the playlists page) opens it.
    connect(&lock_, &ContentLock::changed, this, [this] {
        const std::optional<Playlist> active = config_.activePlaylist();
        const std::optional<Playlist>& open = catalog_.state().playlist;
        if (active && (!open || open->id != active->id) && !lock_.playlistLocked(*active)) follow();
    });
    follow();
}

void ActivePlaylistKeeper::follow() {
    const std::optional<Playlist> active = config_.activePlaylist();
    const std::optional<Playlist>& open = catalog_.state().playlist;
    if (active && open && open->id == active->id) {
        catalog_.openedPlaylistChanged(*active);
        return;
    }
    // Pages over the old playlist (players, details) would mix its ids with the new one's credentials. The
    // playlists page that made the switch stays: it shows the new catalog loading and closes itself.
    for (int row = 0; row < navigator_.depth(); ++row) {
        const QModelIndex at = navigator_.index(row);
        if (navigator_.data(at, Navigator::KindRole).toInt() != int(PageKind::playlists)) {
            navigator_.close(navigator_.data(at, Navigator::PageIdRole).toInt());
            break;
        }
    }
    if (!active) {
        if (open) catalog_.reset();
        return;
    }
    catalog_.reset();
    if (lock_.playlistLocked(*active)) {
        // Nothing of it shows before its PIN.
        if (askedFor_ != active->id && !asking_) askPin(active->id);
        return;
    }
    askedFor_.clear();
    catalog_.open(*active, settings_.state().autoUpdate);
}

QCoro::Task<void> ActivePlaylistKeeper::askPin(QString playlistId) {
    QPointer<ActivePlaylistKeeper> self(this);
    askedFor_ = playlistId;
    asking_ = true;
    const QString target = PinPrompt::playlistTarget(playlistId);
    for (;;) {
        const std::optional<QString> pin = co_await prompt_.askPin(
            QStringLiteral("playlist_protected"), QStringLiteral("put_pin_code"), false, target);
        if (!self) co_return;
        const std::optional<Playlist> active = config_.activePlaylist();
        // Another playlist became active meanwhile (or this one lost its PIN): nothing left to ask here.
        if (!active || active->id != playlistId || !lock_.playlistLocked(*active)) break;
        if (!pin) {
            // Another playlist can be chosen there, or this one again with its PIN.
            bool shown = false;
            for (int row = 0; row < navigator_.depth(); ++row)
                if (navigator_.data(navigator_.index(row), Navigator::KindRole).toInt() ==
                    int(PageKind::playlists))
                    shown = true;
            if (!shown) navigator_.push(PlaylistsPage{});
            break;
        }
        if (PlaylistCubit::pinMatches(*active, *pin)) {
            prompt_.reportRightPin(target);
            asking_ = false;
            lock_.unlockPlaylist(playlistId);
            co_return;
        }
        prompt_.reportWrongPin(target);
        emit message(QStringLiteral("pin_incorrect"));
    }
    asking_ = false;
    // A switch made while the question was open is followed now.
    follow();
}

AppRoot::AppRoot(AppServices& services, AppStrings strings, QObject* parent)
    : QObject(parent)
    , services_(services)
    , localization_(std::move(strings))
    , settings_(services.config)
    , playlists_(services.config)
    , catalog_(services.catalog, services.config)
    , remote_(services.remoteLists, services.config)
    , search_(services.catalog, services.config, services.store)
    , screen_(localization_, navigator_)
    , lock_(services.config, settings_, adultGate_, catalog_)
    , keeper_(services.config, settings_, catalog_, navigator_, lock_, pinPrompt_)
    , hitOpener_(playlists_, catalog_, settings_, navigator_) {
    portalTimer_.setInterval(kPortalSyncPeriod);
    connect(&portalTimer_, &QTimer::timeout, this, &AppRoot::syncRemoto);
    connectHolders();
}

void AppRoot::start() {
    if (started_) return;
    started_ = true;
    keeper_.start();
    syncRemoto();
    portalTimer_.start();
}

QCoro::Task<void> AppRoot::syncRemoto() {
    // The reconciled playlists reach the list and the open catalog through the configuration.
    co_await remote_.sync();
}

AppRoot::~AppRoot() {
    // Pages and their controllers go before the holders they use.
    navigator_.closeAll();
}

void AppRoot::connectHolders() {
    // Every page opens through the parental lock.
    navigator_.setGuard([this](PageRequest request) { return lock_.admit(std::move(request)); });
    connect(&keeper_, &ActivePlaylistKeeper::message, &screen_,
            [this](const QString& key) { screen_.say(localization_.t(key)); });
    // Search looks in the open catalog.
    connect(&catalog_, &CatalogCubit::stateChanged, &search_, [this] {
        const CatalogState& s = catalog_.state();
        search_.attachActive(s.catalog, s.playlist, s.userState.lockedChannels);
    });
    // Once a catalog is open (or a sync replaced it), the channel look-ups a zap makes in the other
    // playlists are made on a worker, so the first zap finds them ready instead of decoding catalogs.
    connect(&catalog_, &CatalogCubit::stateChanged, this, [this] {
        const CatalogState& s = catalog_.state();
        if (s.status != CatalogStatus::ready || indexesPreparedFor_.lock() == s.catalog) return;
        indexesPreparedFor_ = s.catalog;
        services_.catalog.index().prepareChannelIndexes(services_.config.playlists());
    });
    // Translations follow the language setting, whoever changed it.
    connect(&settings_, &SettingsCubit::stateChanged, &localization_, [this] {
        const QString code = settings_.state().languageCode;
        if (code != localization_.languageCode()) localization_.load(code);
    });
}

} // namespace orbanix
