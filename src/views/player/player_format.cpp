/*
 * Turns the player's numbers into display text and icon levels, with PlayerFormat as the QML entry
 * to them.
 */
#include "views/player/player_format.h"

#include <cmath>
#include <cstdlib>

namespace orbanix {

QString formatDuration(std::chrono::milliseconds duration) {
    // Part seconds are cut: 3,725,900 ms gives 3725 s, hence 1, 2 and 5, shown as "1:02:05".
    const long long total = std::llabs(duration.count()) / 1000;
    const long long h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    const auto two = [](long long v) { return QString::number(v).rightJustified(2, u'0'); };
    if (h > 0) return QString::number(h) + u':' + two(m) + u':' + two(s);
    return two(m) + u':' + two(s);
}

int volumeLevel(double volume, bool muted) {
    if (muted || volume <= 0) return 0;
    if (volume < 34) return 1;
    if (volume < 67) return 2;
    return 3;
}

QString PlayerFormat::duration(double seconds) {
    return formatDuration(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
}

int PlayerFormat::volumeLevel(double volume, bool muted) {
    // The namespace is needed: the bare name would find this method again and recurse.
    return orbanix::volumeLevel(volume, muted);
}

QString PlayerFormat::volumeText(double volume) {
    return QString::number(std::lround(volume)) + u'%';
}

} // namespace orbanix
