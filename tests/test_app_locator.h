#pragma once
// The application as start-up builds it, for the application tests: the repositories over the test's
// TempHome, the remote-list repository talking to a local portal with a short time limit, and a fresh
// configuration (no config.json: a new identity, no playlists); then the root and the facade QML sees.
#include "app/app_root.h"
#include "orbanix_app.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "startup.h"
#include "support/portal_server.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDir>

#include <chrono>
#include <memory>

namespace orbanix::test {

// Loaded repositories over an emptied data folder. LocalStore::init() must be able to run under the
// test's TempHome.
inline std::unique_ptr<AppServices>
makeAppServices(const QString& portalUrl,
                std::chrono::milliseconds portalTimeout = std::chrono::milliseconds(1500)) {
    LocalStore& store = LocalStore::init();
    QDir(store.rootPath()).removeRecursively();
    QDir().mkpath(store.rootPath());
    auto services =
        std::make_unique<AppServices>(store, PortalOptions{.url = portalUrl, .timeout = portalTimeout});
    QCoro::waitFor(services->load());
    return services;
}

// The state holders, the pages and the facade over loaded repositories, as start-up makes them.
struct AppUnderTest {
    AppRoot root;
    ui::OrbanixApp facade;

    AppUnderTest(AppServices& services, AppStrings strings)
        : root(services, std::move(strings))
        , facade(root) {
        ui::registerRoutes(root);
    }
};

// A temporary home, a local portal, and the repositories for that portal. The repositories go before the
// portal and the home.
class AppTestGround {
public:
    ~AppTestGround() { services_.reset(); }
    // Starts the portal and makes the repositories; false when the portal could not listen.
    bool start() {
        if (!portal_.start()) return false;
        services_ = makeAppServices(portal_.baseUrl());
        return true;
    }
    PortalServer& portal() { return portal_; }
    AppServices& services() { return *services_; }
    std::unique_ptr<AppUnderTest> app(AppStrings strings) {
        return std::make_unique<AppUnderTest>(*services_, std::move(strings));
    }

private:
    TempHome home_;
    PortalServer portal_;
    std::unique_ptr<AppServices> services_;
};

} // namespace orbanix::test
