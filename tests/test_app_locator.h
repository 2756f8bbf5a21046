#pragma once
// The registry as start-up fills it, for the application tests: the remote-list repository talks to a local
// portal with a short time limit, and the configuration starts fresh (no config.json: a new identity, no
// playlists). LocalStore::init() must have run under the test's TempHome.
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/remote_lists_repository.h"
#include "repositories/secret_box.h"
#include "repositories/xtream_client.h"
#include "shared/locator.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QNetworkAccessManager>

#include <chrono>
#include <memory>

namespace orbanix::test {

inline void fillAppLocator(const QString& portalUrl,
                           std::chrono::milliseconds portalTimeout = std::chrono::milliseconds(1500)) {
    Locator& l = locator();
    l.reset();
    LocalStore& store = LocalStore::init();
    QDir(store.rootPath()).removeRecursively();
    QDir().mkpath(store.rootPath());
    l.registerSingleton<LocalStore>(store);
    l.registerSingleton<SecretBox>(SecretBox::instance());
    l.registerLazySingleton<QNetworkAccessManager>([] { return std::make_unique<QNetworkAccessManager>(); });
    l.registerLazySingleton<XtreamClient>(
        [&l] { return std::make_unique<XtreamClient>(&l.get<QNetworkAccessManager>()); });
    l.registerLazySingleton<M3uParser>(
        [&l] { return std::make_unique<M3uParser>(&l.get<QNetworkAccessManager>()); });
    l.registerLazySingleton<ConfigRepository>(
        [&l] { return std::make_unique<ConfigRepository>(l.get<LocalStore>(), l.get<SecretBox>()); });
    l.registerLazySingleton<CatalogRepository>([&l] {
        return std::make_unique<CatalogRepository>(l.get<LocalStore>(), l.get<XtreamClient>(),
                                                   l.get<M3uParser>());
    });
    l.registerLazySingleton<RemoteListsRepository>([&l, portalUrl, portalTimeout] {
        return std::make_unique<RemoteListsRepository>(
            l.get<ConfigRepository>(), l.get<QNetworkAccessManager>(), portalUrl, portalTimeout);
    });
    QCoro::waitFor(l.get<ConfigRepository>().load());
}

} // namespace orbanix::test
