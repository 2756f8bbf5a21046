// Qt Quick Test cases of the application's views (tests/qml/tst_*.qml), with the QML module "Orbanix" and
// the application root over a fresh configuration in a temporary home.
#include "browse_models.h"
#include "orbanix_app.h"
#include "remote_image.h"
#include "startup.h"
#include "support/app_under_test.h"
#include "support/test_env.h"

#include <QQmlEngine>
#include <QtQml/qqml.h>
#include <QtQuickTest>

#include <memory>

// Data the view tests cannot make in QML, reached there as the singleton `Fixtures` of "OrbanixTest".
class Fixtures : public QObject {
    Q_OBJECT
public:
    // A rail's entries: the three synthetic ones, three named categories (one looks adult) and an empty one.
    Q_INVOKABLE orbanix::ui::CategoryListModel* railCategories() {
        using orbanix::ContentCategory;
        auto* model = new orbanix::ui::CategoryListModel();
        model->setCategories({
            ContentCategory{.categoryId = QStringLiteral("__all__"),
                            .categoryName = QStringLiteral("Todos"),
                            .count = 23},
            ContentCategory{.categoryId = QStringLiteral("__fav__"),
                            .categoryName = QStringLiteral("Favoritos")},
            ContentCategory{.categoryId = QStringLiteral("__recent__"),
                            .categoryName = QStringLiteral("Recentes")},
            ContentCategory{
                .categoryId = QStringLiteral("1"), .categoryName = QStringLiteral("Notícias"), .count = 12},
            ContentCategory{
                .categoryId = QStringLiteral("2"), .categoryName = QStringLiteral("ESPORTES HD"), .count = 8},
            ContentCategory{
                .categoryId = QStringLiteral("3"), .categoryName = QStringLiteral("Adultos XXX"), .count = 3},
            ContentCategory{.categoryId = QStringLiteral("4"), .categoryName = QStringLiteral("Esportes 4K")},
        });
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        return model;
    }
    // Adult content blocked (or not) for the rail's entries, as a section controller says it.
    Q_INVOKABLE void blockAdult(orbanix::ui::CategoryListModel* model, bool blocked) {
        model->setAdultBlocked(blocked);
    }
};

class Setup : public QObject {
    Q_OBJECT
    std::unique_ptr<orbanix::test::RootFixture> fixture_;
    std::unique_ptr<orbanix::test::AppUnderTest> app_;

public slots:
    void applicationAvailable() {
        orbanix::ui::registerQmlTypes();
        // No portal is asked anything here.
        fixture_ = std::make_unique<orbanix::test::RootFixture>(orbanix::test::RootOptions{.portal = false});
        if (!fixture_->start()) qFatal("The application's repositories could not be made");
        app_ = orbanix::test::makeApp(*fixture_, orbanix::test::stringsOf(QStringLiteral("en")));
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Images as the window gets them: over the root's network manager and data folder.
        orbanix::ui::installRemoteImages(*engine, fixture_->services().network,
                                         fixture_->store().rootPath() + QStringLiteral("/imagens"));
        qmlRegisterSingletonType<Fixtures>("OrbanixTest", 1, 0, "Fixtures",
                                           [](QQmlEngine*, QJSEngine*) { return new Fixtures; });
    }
    void cleanupTestCase() {
        app_.reset();
        fixture_.reset();
    }
};

QUICK_TEST_MAIN_WITH_SETUP(orbanix_app, Setup)
#include "test_qml_views.moc"
