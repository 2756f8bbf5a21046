#pragma once

// Per-test surroundings: a private data and config directory, and the paths of the shared samples.

#include "shared/i18n/app_strings.h"

#include <QString>
#include <QTemporaryDir>

namespace orbanix::test {

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and HOME at a fresh temporary directory for as long as it lives.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return dir_.path(); }
    QString dataHome() const;
    QString configHome() const;

private:
    QTemporaryDir dir_;
    QByteArray oldData_, oldConfig_, oldHome_;
};

// Caps the size of every regular file the process writes while it lives, as a full disk would (root ignores
// permissions, not this limit). SIGXFSZ is ignored meanwhile, so a write past the cap fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    qint64 oldSoft_ = -1;
    void (*oldHandler_)(int) = nullptr;
};

QString corpusDir();   // real-world samples nobody here wrote
QString testDataDir(); // our own fixtures
QByteArray readFile(const QString& path);
// The program's own translation table of that language; ends the test program when it has none.
AppStrings stringsOf(const QString& code);
// Makes the file's folders and writes it whole; ends the test program when it cannot.
void writeFile(const QString& path, const QByteArray& content);
// Overwrites the file with as many bytes of noise and puts its modification time back, so only a reader
// of its contents can tell: what was kept in memory from it must answer in its place.
bool garbleKeepingStamp(const QString& path);

} // namespace orbanix::test
