/*
 * Changes settings that belong to the whole process (environment variables, the file size limit, a
 * signal handler) and puts them back in destructors, so guards of one kind must end in reverse
 * order of their creation. The free functions find the sample folders and read, write or overwrite
 * files for the tests.
 */
#include "support/test_env.h"

#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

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

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    // The current limits are read first so that the hard limit is written back unchanged. Only the
    // soft one moves, which a process may raise again without privileges.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    oldSoft_ = qint64(limit.rlim_cur);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(oldSoft_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Goes last: until the limit is back, a write past it must still find the signal ignored.
    std::signal(SIGXFSZ, oldHandler_);
}

QString corpusDir() {
    return qEnvironmentVariable("ORBANIX_CORPUS_DIR", QStringLiteral(ORBANIX_CORPUS_DIR_BUILTIN));
}
QString testDataDir() {
    return qEnvironmentVariable("ORBANIX_TEST_DATA", QStringLiteral(ORBANIX_TEST_DATA_BUILTIN));
}

bool garbleKeepingStamp(const QString& path) {
    std::error_code error;
    const std::filesystem::path file(path.toStdU16String());
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return false;
    QFile f(path);
    const qint64 size = f.size();
    // ReadWrite does not truncate, so the noise replaces the old bytes in place and the size stays
    // equal.
    if (!f.open(QIODevice::ReadWrite) || f.write(QByteArray(size, 'x')) != size) return false;
    // Closing flushes the noise; a flush after the next step would stamp a new time.
    f.close();
    std::filesystem::last_write_time(file, modified, error);
    return !error;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

AppStrings stringsOf(const QString& code) {
    AppStrings strings = await(AppStrings::load(code));
    // A load that answers with another language's table is refused as well.
    if (strings.languageCode() != code || strings.isEmptyTable())
        qFatal("the program has no translation table for %s", qPrintable(code));
    return strings;
}

} // namespace orbanix::test
