#pragma once

// The application as the window gets it: the state holders, the pages and the facade QML sees, over the
// loaded repositories of a root fixture, as start-up makes them.

#include "app/app_root.h"
#include "orbanix_app.h"
#include "startup.h"
#include "support/root_fixture.h"

#include <memory>

namespace orbanix::test {

struct AppUnderTest {
    AppRoot root;
    ui::OrbanixApp facade;

    AppUnderTest(AppServices& services, AppStrings strings)
        : root(services, std::move(strings))
        , facade(root) {
        ui::registerRoutes(root);
    }
};

// The application over the fixture's repositories (the fixture is started). Each call makes another.
inline std::unique_ptr<AppUnderTest> makeApp(RootFixture& fixture, AppStrings strings = AppStrings()) {
    return std::make_unique<AppUnderTest>(fixture.services(), std::move(strings));
}

} // namespace orbanix::test
