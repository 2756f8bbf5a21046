#include "app/app_root.h"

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
                  portal.timeout.value_or(RemoteListsRepository::kDefaultTimeout)) {
    Locator& l = locator();
    l.reset();
    l.registerSingleton<LocalStore>(store);
    l.registerSingleton<SecretBox>(secrets);
    l.registerSingleton<QNetworkAccessManager>(network);
    l.registerSingleton<XtreamClient>(xtream);
    l.registerSingleton<M3uParser>(m3u);
    l.registerSingleton<ConfigRepository>(config);
    l.registerSingleton<CatalogRepository>(catalog);
    l.registerSingleton<RemoteListsRepository>(remoteLists);
}

AppServices::~AppServices() {
    locator().reset();
}

QCoro::Task<void> AppServices::load() {
    co_await config.load();
    co_await config.pruneOrphanCaches();
    co_await store.sweepInterruptedWrites();
}

ActivePlaylistKeeper::ActivePlaylistKeeper(ConfigRepository& config, SettingsCubit& settings,
                                           CatalogCubit& catalog, Navigator& navigator, QObject* parent)
    : QObject(parent)
    , config_(config)
    , settings_(settings)
    , catalog_(catalog)
    , navigator_(navigator) {}

void ActivePlaylistKeeper::start() {
    if (started_) return;
    started_ = true;
    connect(&config_, &ConfigRepository::activePlaylistChanged, this, &ActivePlaylistKeeper::follow);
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
    catalog_.open(*active, settings_.state().autoUpdate);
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
    , keeper_(services.config, settings_, catalog_, navigator_)
    , hitOpener_(playlists_, catalog_, settings_, navigator_) {
    connectHolders();
}

AppRoot::~AppRoot() {
    // Pages and their controllers go before the holders they use.
    navigator_.closeAll();
}

void AppRoot::connectHolders() {
    // Search looks in the open catalog.
    connect(&catalog_, &CatalogCubit::stateChanged, &search_, [this] {
        const CatalogState& s = catalog_.state();
        search_.attachActive(s.catalog, s.playlist);
    });
    // Once a catalog is open (or a sync replaced it), the channel look-ups a zap makes in the other
    // playlists are made on a worker, so the first zap finds them ready instead of decoding catalogs.
    connect(&catalog_, &CatalogCubit::stateChanged, this, [this] {
        const CatalogState& s = catalog_.state();
        if (s.status != CatalogStatus::ready || indexesPreparedFor_.lock() == s.catalog) return;
        indexesPreparedFor_ = s.catalog;
        services_.catalog.prepareChannelIndexes(services_.config.playlists());
    });
    // Translations follow the language setting, whoever changed it.
    connect(&settings_, &SettingsCubit::stateChanged, &localization_, [this] {
        const QString code = settings_.state().languageCode;
        if (code != localization_.languageCode()) localization_.load(code);
    });
}

} // namespace orbanix
