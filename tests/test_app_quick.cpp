// Qt Quick Test cases of the application's views (tests/qml/tst_*.qml), with the QML module "Orbanix".
#include "startup.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { orbanix::ui::registerQmlTypes(); }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

QUICK_TEST_MAIN_WITH_SETUP(orbanix_app, Setup)
#include "test_app_quick.moc"
