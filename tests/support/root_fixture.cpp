#include "support/root_fixture.h"

#include "repositories/local_store.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDir>

namespace orbanix::test {

namespace {

// The data folder and the secret box's key are the process's own (LocalStore::init and
// SecretBox::instance are made once), so every fixture of a test program shares one temporary home.
TempHome& processHome() {
    static TempHome home;
    return home;
}

} // namespace

RootFixture::RootFixture(RootOptions options)
    : options_(options) {
    processHome();
}

RootFixture::~RootFixture() {
    root_.reset();
    services_.reset();
    provider_.reset();
    portal_.reset();
}

bool RootFixture::start() {
    LocalStore& store = LocalStore::init();
    QDir(store.rootPath()).removeRecursively();
    if (!QDir().mkpath(store.rootPath())) return false;
    QString portalUrl = QStringLiteral("http://127.0.0.1:9");
    if (options_.portal) {
        portal_ = std::make_unique<PortalServer>();
        if (!portal_->start()) return false;
        portalUrl = portal_->baseUrl();
    }
    if (options_.provider) {
        provider_ = std::make_unique<ProviderServer>();
        if (!provider_->start()) return false;
    }
    services_ = std::make_unique<AppServices>(
        store, PortalOptions{.url = portalUrl, .timeout = options_.portalTimeout});
    QCoro::waitFor(services_->load());
    return true;
}

AppRoot& RootFixture::makeRoot(AppStrings strings) {
    root_.reset();
    root_ = std::make_unique<AppRoot>(*services_, std::move(strings));
    return *root_;
}

} // namespace orbanix::test
