#pragma once
// The registry as start-up fills it, for the application tests: the remote-list repository talks to a local
// portal with a short time limit, and the configuration starts fresh (no config.json: a new identity, no
// playlists). LocalStore::init() must have run under the test's TempHome.
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "shared/locator.h"

#include <QCoro/QCoroTask>
#include <QDir>

#include <chrono>

namespace orbanix::test {

inline void fillAppLocator(const QString& portalUrl,
                           std::chrono::milliseconds portalTimeout = std::chrono::milliseconds(1500)) {
    locator().reset();
    LocalStore& store = LocalStore::init();
    QDir(store.rootPath()).removeRecursively();
    QDir().mkpath(store.rootPath());
    registerServices(store, {.url = portalUrl, .timeout = portalTimeout});
    QCoro::waitFor(locator().get<ConfigRepository>().load());
}

} // namespace orbanix::test
