#pragma once

// A generated M3U playlist, shared by the M3U benchmark and the data written for whole-process timings.

#include <QByteArray>

namespace orbanix::bench {

// Entries shaped like a provider's m3u_plus answer: every attribute, accented group names, a player
// option line now and then, ~270 bytes an entry.
inline QByteArray generatePlaylist(int entries) {
    QByteArray out = "#EXTM3U x-tvg-url=\"http://epg.example.com/guide.xml.gz\"\n";
    out.reserve(qsizetype(entries) * 280);
    for (int i = 1; i <= entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray group = QByteArray::number(i % 300);
        out += "#EXTINF:-1 tvg-id=\"canal" + n + ".br\" tvg-name=\"Canal " + n +
               " FHD\" tvg-logo=\"http://logos.example.com/img/" + QByteArray::number(i % 5000) +
               "/logo-canal-" + n + ".png\" group-title=\"Grupo " + group +
               " | Not\xC3\xAD"
               "cias e Esportes\",Canal " +
               n + " FHD [Alternativo]\n";
        if (i % 10 == 0) out += "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64)\n";
        out += "http://provider.example.com:8080/live/usuario_teste/senha_teste/" + n + ".ts\n";
    }
    return out;
}

} // namespace orbanix::bench
