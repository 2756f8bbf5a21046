#pragma once

// Records for tests, each made from the one field that names it plus the fields the test cares about,
// given with designated initialisers in the record's own field order:
//
//     channel(u"n1"_s, {.name = u"Zeta News"_s, .num = 1, .categoryId = u"1"_s})
//     xtreamPlaylist(provider.host(), {.name = u"Casa"_s, .pinHash = hashPin(u"1234"_s)})
//
// The naming field always wins over the same field in `with`; every other field is what the test gives or
// the record's own default, so a blank name stays blank. Playlists are the exception: they are accounts,
// so their kind and id follow from the address as the program derives them, and the few fields every
// account has are filled in when left blank (named beside their builders).

#include "models/catalog.h"
#include "models/playlist.h"
#include "models/playlist_state.h"

#include <QDateTime>
#include <QString>

namespace orbanix::test {

// When a playlist the test leaves undated was added: 2025-03-01 20:00 local time, where the manual clock
// starts too.
QDateTime recordsEpoch();

ContentCategory category(const QString& categoryId, const QString& categoryName, ContentCategory with = {});
Channel channel(const QString& streamId, Channel with = {});
Movie movie(const QString& streamId, Movie with = {});
Series series(const QString& seriesId, Series with = {});
Episode episode(const QString& id, Episode with = {});
WatchMark watchMark(const QString& key, WatchMark with = {});

// An Xtream account on `host`, id derived from host and username as the program derives it. Blank
// fields become: username "user1", password "pass1", name the username, createdAt recordsEpoch().
Playlist xtreamPlaylist(const QString& host, Playlist with = {});

// An M3U list at `m3uUrl`, id derived from the address. Blank fields become: name "Lista M3U", createdAt
// recordsEpoch().
Playlist m3uPlaylist(const QString& m3uUrl, Playlist with = {});

} // namespace orbanix::test
