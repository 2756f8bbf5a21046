#include "shared/platform/external_player.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace orbanix {

QStringList defaultVlcCandidates() {
#ifdef Q_OS_WIN
    return {QStringLiteral("C:\\Program Files\\VideoLAN\\VLC\\vlc.exe"),
            QStringLiteral("C:\\Program Files (x86)\\VideoLAN\\VLC\\vlc.exe")};
#else
    return {QStringLiteral("/usr/bin/vlc"), QStringLiteral("/usr/local/bin/vlc"),
            QStringLiteral("/snap/bin/vlc"), QStringLiteral("/var/lib/flatpak/exports/bin/org.videolan.VLC")};
#endif
}

std::optional<QString> findInstalledVlc() {
    for (const QString& candidate : defaultVlcCandidates())
        if (QFileInfo(candidate).isFile()) return candidate;
    return std::nullopt;
}

bool openInExternalPlayer(const QString& path, const QString& url, const QStringList& options) {
    if (path.trimmed().isEmpty()) return false;
    // Stream addresses come from providers; one that the player would take for a command-line option
    // (or that is no address at all) is not handed over.
    if (url.startsWith(u'-') || QUrl(url).scheme().isEmpty()) return false;
    return QProcess::startDetached(path, options + QStringList{url});
}

} // namespace orbanix
