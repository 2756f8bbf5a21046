#pragma once
// The registry as start-up fills it, for the application tests: the remote-list repository talks to a local
// portal with a short time limit, and the configuration starts fresh (no config.json: a new identity, no
// playlists). LocalStore::init() must have run under the test's TempHome.
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "shared/locator.h"
#include "support/portal_server.h"
#include "support/test_env.h"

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

// What the application tests stand on: a temporary home, a local portal, and the registry filled for that
// portal. The registry is emptied before the portal and the home go.
class AppTestGround {
public:
    ~AppTestGround() { locator().reset(); }
    // Starts the portal and fills the registry; false when the portal could not listen.
    bool start() {
        if (!portal_.start()) return false;
        fillAppLocator(portal_.baseUrl());
        return true;
    }
    PortalServer& portal() { return portal_; }

private:
    TempHome home_;
    PortalServer portal_;
};

} // namespace orbanix::test
