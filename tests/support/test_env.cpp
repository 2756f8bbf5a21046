#include "support/test_env.h"

#include <QDir>
#include <QFile>

namespace orbanix::test {

TempHome::TempHome()
    : oldData_(qgetenv("XDG_DATA_HOME"))
    , oldConfig_(qgetenv("XDG_CONFIG_HOME"))
    , oldHome_(qgetenv("HOME")) {
    QDir(dir_.path()).mkpath(u"data"_qs);
    QDir(dir_.path()).mkpath(u"config"_qs);
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("HOME", dir_.path().toLocal8Bit());
}

TempHome::~TempHome() {
    qputenv("XDG_DATA_HOME", oldData_);
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    qputenv("HOME", oldHome_);
}

QString TempHome::dataHome() const {
    return dir_.path() + u"/data"_qs;
}
QString TempHome::configHome() const {
    return dir_.path() + u"/config"_qs;
}

QString corpusDir() {
    return qEnvironmentVariable("ORBANIX_CORPUS_DIR");
}
QString testDataDir() {
    return qEnvironmentVariable("ORBANIX_TEST_DATA");
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

} // namespace orbanix::test
