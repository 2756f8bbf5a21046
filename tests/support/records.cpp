/*
 * Makes test records by taking a partly filled record by value, writing the naming fields over it
 * and returning it. The playlist builders then fill what is still blank and settle the id last,
 * since it depends on the fields before it.
 */
#include "support/records.h"

namespace orbanix::test {

namespace {

// Null and empty strings both count as blank, so a test cannot get an empty username out of
// xtreamPlaylist.
void fillBlank(QString& field, const QString& value) {
    if (field.isEmpty()) field = value;
}

void fillUndated(QDateTime& field) {
    if (!field.isValid()) field = recordsEpoch();
}

} // namespace

QDateTime recordsEpoch() {
    return QDateTime(QDate(2025, 3, 1), QTime(20, 0));
}

ContentCategory category(const QString& categoryId, const QString& categoryName, ContentCategory with) {
    with.categoryId = categoryId;
    with.categoryName = categoryName;
    return with;
}

Channel channel(const QString& streamId, Channel with) {
    with.streamId = streamId;
    return with;
}

Movie movie(const QString& streamId, Movie with) {
    with.streamId = streamId;
    return with;
}

Series series(const QString& seriesId, Series with) {
    with.seriesId = seriesId;
    return with;
}

Episode episode(const QString& id, Episode with) {
    with.id = id;
    return with;
}

WatchMark watchMark(const QString& key, WatchMark with) {
    with.key = key;
    return with;
}

Playlist xtreamPlaylist(const QString& host, Playlist with) {
    with.kind = PlaylistKind::xtream;
    with.host = host;
    fillBlank(with.username, QStringLiteral("user1"));
    fillBlank(with.password, QStringLiteral("pass1"));
    // Must follow the username's own default: with both blank, the name becomes "user1".
    fillBlank(with.name, with.username);
    fillUndated(with.createdAt);
    // A username left blank enters the id as "user1"; an id given in `with` is kept.
    fillBlank(with.id, Playlist::deriveId(with.kind, {.host = with.host, .username = with.username}));
    return with;
}

Playlist m3uPlaylist(const QString& m3uUrl, Playlist with) {
    with.kind = PlaylistKind::m3u;
    with.m3uUrl = m3uUrl;
    fillBlank(with.name, QStringLiteral("Lista M3U"));
    fillUndated(with.createdAt);
    // Only the address goes into the derived id, not the name or date.
    fillBlank(with.id, Playlist::deriveId(with.kind, {.m3uUrl = with.m3uUrl}));
    return with;
}

} // namespace orbanix::test
