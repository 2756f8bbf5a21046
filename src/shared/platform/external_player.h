#pragma once

// Handing the playing stream to an installed VLC.

#include <QString>
#include <QStringList>

#include <optional>

namespace orbanix {

// Where VLC is looked for, in order.
QStringList defaultVlcCandidates();
// The first candidate that exists as a file.
std::optional<QString> findInstalledVlc();
// Starts the program at `path` with `options` and then the stream address, without a shell and without
// waiting for it. False for a blank path, a program that cannot be started, and an address that is not a
// URL (no scheme, or a leading "-" that the program would read as an option).
bool openInExternalPlayer(const QString& path, const QString& url, const QStringList& options = {});

} // namespace orbanix
