#pragma once

// The composition root as start-up builds it, for the tests of the application: the repositories over an
// emptied data folder of a temporary home, the remote-list repository talking to a local portal with a
// short time limit, a local provider when the test asks for one, a fresh configuration (no config.json: a
// new identity, no playlists), and the root over whatever the test configured before making it.

#include "app/app_root.h"
#include "support/portal_server.h"
#include "support/provider_server.h"

#include <chrono>
#include <memory>

namespace orbanix::test {

struct RootOptions {
    // A local portal answers the device's list requests; without one the portal's address refuses at once.
    bool portal = true;
    // A local provider, for playlists whose catalogs are downloaded.
    bool provider = false;
    std::chrono::milliseconds portalTimeout{1500};
};

class RootFixture {
public:
    explicit RootFixture(RootOptions options = {});
    // The root goes first, then the repositories, then the servers.
    ~RootFixture();
    RootFixture(const RootFixture&) = delete;
    RootFixture& operator=(const RootFixture&) = delete;

    // Empties the data folder, starts the servers asked for and loads the repositories over a fresh
    // configuration; false when a server could not listen.
    [[nodiscard]] bool start();

    AppServices& services() { return *services_; }
    ConfigRepository& config() { return services_->config; }
    LocalStore& store() { return services_->store; }
    PortalServer& portal() { return *portal_; }
    ProviderServer& provider() { return *provider_; }

    // The root over what is configured now, replacing one made earlier. `strings` are the translations
    // of the configured language (none: the keys themselves).
    AppRoot& makeRoot(AppStrings strings = AppStrings());
    AppRoot& root() { return *root_; }

private:
    RootOptions options_;
    std::unique_ptr<PortalServer> portal_;
    std::unique_ptr<ProviderServer> provider_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<AppRoot> root_;
};

} // namespace orbanix::test
