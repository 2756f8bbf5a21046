// Playlist, viewing state, settings and device identity: their JSON forms and their rules.

#include "models/app_settings.h"
#include "models/device_identity.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "shared/json.h"
#include "support/records.h"

#include <QRegularExpression>
#include <QTest>

using namespace orbanix;
using namespace Qt::StringLiterals;

namespace {

// Test data that does not parse aborts the run through qFatal instead of failing one case, so a
// typo in a literal is not mistaken for a fault in the record being read. Callers keep the
// returned document in a local variable for as long as they use its root.
json::Document parse(const QByteArray& text) {
    auto doc = json::Document::parse(text);
    if (!doc) qFatal("test JSON does not parse: %s", text.constData());
    return std::move(*doc);
}

// The size is passed explicitly, so the copy covers the whole string even if it held a zero byte,
// and QCOMPARE can then set it against the QByteArray literals.
QByteArray bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Dates are built in the machine's own zone because the records' JSON writes wall-clock time with
// no offset. Expected texts such as 09-05 for five past nine therefore hold whatever zone the
// tests run in.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// The key doubles as the label and the playlist is fixed at pl_1, so a case varies only what the
// mark rules look at: key, position, duration, time of update and series.
WatchMark mark(const QString& key, int64_t pos, int64_t dur, const QDateTime& at,
               std::optional<QString> seriesId = std::nullopt) {
    return test::watchMark(key, {.playlistId = u"pl_1"_s,
                                 .label = key,
                                 .positionMs = pos,
                                 .durationMs = dur,
                                 .updatedAt = at,
                                 .seriesId = std::move(seriesId)});
}

// The id is fixed at pl_x and not derived from the host and user, so these playlists are good for
// copying and address building but say nothing about deriveId.
Playlist xtream(const QString& host, const QString& user, const QString& pass) {
    return test::xtreamPlaylist(host, {.id = u"pl_x"_s, .username = user, .password = pass});
}

} // namespace

// Qt Test runs each private slot as a case. A slot whose name ends in _data fills the table for
// the slot named without that ending, which then runs once per row, so the column names and types
// in the two must match the QFETCH lines.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    // ---- Playlist ---------------------------------------------------------------------------------------

    void playlistRoundTrip_data() {
        // Each text has to be written exactly as toJson writes it, with the same key order, no
        // spaces between tokens and non-ASCII letters left as UTF-8, because the case compares
        // bytes.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("every field") << QByteArray(
            R"({"id":"pl_0123456789abcdef","name":"Casa TV ç","kind":"xtream","host":"http://example.com:8080",)"
            R"("username":"joão","password":"s3&cr t","m3u_url":"","pin_hash":"abc123","created_at":"2025-03-01T20:00:00.000",)"
            R"("expires_at":"2026-01-31T23:59:59.999","status":"Active","max_connections":2,"active_connections":0,)"
            R"("last_sync_at":"2025-03-02T08:15:30.250"})");
        // The provider's zone is written only once known.
        QTest::newRow("with the provider's zone") << QByteArray(
            R"({"id":"pl_0123456789abcdef","name":"Casa","kind":"xtream","host":"http://example.com",)"
            R"("username":"u","password":"p","m3u_url":"","pin_hash":null,"created_at":"2025-03-01T20:00:00.000",)"
            R"("expires_at":null,"status":null,"max_connections":null,"active_connections":null,"last_sync_at":null,)"
            R"("timezone":"Europe/Berlin"})");
        // An absent optional is still written, as null, whereas the time zone key is left out
        // altogether. The 001 milliseconds show that the fraction keeps its three digits.
        QTest::newRow("m3u, optionals absent") << QByteArray(
            R"({"id":"pl_fedcba9876543210","name":"Lista","kind":"m3u","host":"","username":"","password":"",)"
            R"("m3u_url":"http://lists.example.com/get.php?a=1&b=2","pin_hash":null,"created_at":"1999-12-31T23:59:59.001",)"
            R"("expires_at":null,"status":null,"max_connections":null,"active_connections":null,"last_sync_at":null})");
    }
    void playlistRoundTrip() {
        QFETCH(QByteArray, text);
        const auto doc = parse(text);
        const Playlist p = Playlist::fromJson(doc.root());
        // Comparing the bytes catches a reordered key, a dropped null or a changed date format,
        // which comparing two records would miss.
        QCOMPARE(bytes(p.toJson()), text);
        // And again through the record alone.
        const auto again = parse(bytes(p.toJson()));
        QCOMPARE(Playlist::fromJson(again.root()), p);
    }

    // A missing created_at becomes the current time, so the value is checked against a window
    // taken around the call with a second of slack on both sides. A missing kind means xtream, and
    // a playlist with no expiry date counts as not expired.
    void playlistFromEmptyMap() {
        const QDateTime before = QDateTime::currentDateTime();
        const auto doc = parse("{}");
        const Playlist p = Playlist::fromJson(doc.root());
        QVERIFY(p.id.isEmpty() && p.name.isEmpty() && p.host.isEmpty() && p.m3uUrl.isEmpty());
        QCOMPARE(p.kind, PlaylistKind::xtream);
        QVERIFY(p.createdAt >= before.addSecs(-1) && p.createdAt <= QDateTime::currentDateTime().addSecs(1));
        QVERIFY(!p.pinHash && !p.expiresAt && !p.status && !p.maxConnections && !p.activeConnections &&
                !p.lastSyncAt && !p.timezone);
        QVERIFY(!p.isProtected());
        QVERIFY(!p.isExpired());
    }

    // These rows fix what odd values turn into. The kind must be the exact lower-case text, so
    // "M3U" and 1 both fall back to xtream. For a count, an empty text or "NULL" in any case shown
    // here means none, while text that is no number, such as "many", gives 0. A blank PIN hash
    // leaves the playlist unprotected.
    void playlistTolerantFields_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<PlaylistKind>("kind");
        QTest::addColumn<qint64>("maxConnections"); // -1: none
        QTest::addColumn<bool>("hasPin");
        QTest::newRow("upper-case M3U")
            << QByteArray(R"({"kind":"M3U"})") << PlaylistKind::xtream << -1LL << false;
        QTest::newRow("m3u") << QByteArray(R"({"kind":"m3u"})") << PlaylistKind::m3u << -1LL << false;
        QTest::newRow("kind as number")
            << QByteArray(R"({"kind":1})") << PlaylistKind::xtream << -1LL << false;
        QTest::newRow("count 0") << QByteArray(R"({"max_connections":0})") << PlaylistKind::xtream << 0LL
                                 << false;
        QTest::newRow("count text") << QByteArray(R"({"max_connections":" 3 "})") << PlaylistKind::xtream
                                    << 3LL << false;
        QTest::newRow("count text null")
            << QByteArray(R"({"max_connections":"NULL"})") << PlaylistKind::xtream << -1LL << false;
        QTest::newRow("count empty") << QByteArray(R"({"max_connections":""})") << PlaylistKind::xtream
                                     << -1LL << false;
        QTest::newRow("count unparseable")
            << QByteArray(R"({"max_connections":"many"})") << PlaylistKind::xtream << 0LL << false;
        QTest::newRow("pin blank") << QByteArray(R"({"pin_hash":"  "})") << PlaylistKind::xtream << -1LL
                                   << false;
        QTest::newRow("pin set") << QByteArray(R"({"pin_hash":"ab"})") << PlaylistKind::xtream << -1LL
                                 << true;
    }
    void playlistTolerantFields() {
        QFETCH(QByteArray, text);
        QFETCH(PlaylistKind, kind);
        QFETCH(qint64, maxConnections);
        QFETCH(bool, hasPin);
        const auto doc = parse(text);
        const Playlist p = Playlist::fromJson(doc.root());
        QCOMPARE(p.kind, kind);
        // The table holds plain numbers, so -1 marks an absent count and 0 remains a real value.
        // Presence is compared first because QCOMPARE leaves the function on failure, which keeps
        // the next line from reading an empty optional.
        QCOMPARE(p.maxConnections.has_value(), maxConnections >= 0);
        if (maxConnections >= 0) QCOMPARE(*p.maxConnections, maxConnections);
        QCOMPARE(p.isProtected(), hasPin);
    }

    void playlistCopyWith() {
        Playlist p = xtream(u"http://h"_s, u"u"_s, u"p"_s);
        p.pinHash = u"old"_s;
        p.status = u"Active"_s;
        // An unset field in the argument means "keep", so it cannot also mean "remove"; removal
        // needs its own flag. With both a new hash and clearPin given, the flag wins and the PIN
        // goes.
        const Playlist q = p.copyWith({.name = u"Novo"_s, .pinHash = u"new"_s, .clearPin = true});
        QCOMPARE(q.name, u"Novo"_s);
        QVERIFY(!q.pinHash);
        QCOMPARE(q.status, p.status);
        QCOMPARE(q.createdAt, p.createdAt);
        QCOMPARE(p.copyWith({.pinHash = u"new"_s}).pinHash, std::optional<QString>(u"new"_s));
        QCOMPARE(p.copyWith({}), p);
    }

    void playlistWithServerInfo() {
        Playlist p = xtream(u"http://h"_s, u"u"_s, u"p"_s);
        p.status = u"Active"_s;
        p.expiresAt = local(2030, 1, 1, 0, 0);
        p.maxConnections = 4;
        p.activeConnections = 2;

        // An answer without any fields treats the values differently: status and expiry keep what
        // was known, but the two connection counts drop from 4 and 2 to 0.
        const auto empty = parse("{}");
        const Playlist kept = p.withServerInfo(empty.root());
        QCOMPARE(kept.status, p.status);
        QCOMPARE(kept.expiresAt, p.expiresAt);
        QCOMPARE(kept.maxConnections, std::optional<int64_t>(0));
        QCOMPARE(kept.activeConnections, std::optional<int64_t>(0));

        // The expiry comes as epoch seconds in a text and one count as text, the other as a
        // number; all are accepted. The moment 1700000000 lies in the past, which is why the
        // updated playlist must report itself expired.
        const auto info =
            parse(R"({"status":"Expired","exp_date":"1700000000","max_connections":"3","active_cons":1})");
        const Playlist updated = p.withServerInfo(info.root());
        QCOMPARE(updated.status, std::optional<QString>(u"Expired"_s));
        QCOMPARE(updated.expiresAt->toSecsSinceEpoch(), 1700000000);
        QCOMPARE(updated.maxConnections, std::optional<int64_t>(3));
        QCOMPARE(updated.activeConnections, std::optional<int64_t>(1));
        QVERIFY(updated.isExpired());
    }

    // The id is computed from the playlist's address and user, so any change in how that text is
    // built gives an existing playlist a different id. The literal values here make such a change
    // show up.
    void deriveId_data() {
        QTest::addColumn<PlaylistKind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("m3uUrl");
        QTest::addColumn<QString>("expected");
        // Expected values computed independently (SHA-256 of the identity text, first 16 hex digits).
        QTest::newRow("xtream") << PlaylistKind::xtream << u"http://example.com:8080"_s << u"joao"_s
                                << QString() << u"pl_b90b8b375eb8c407"_s;
        // This must give the same id as the row before it: the host is trimmed and lower-cased,
        // the user name is trimmed of blanks and tabs, and the list address plays no part for an
        // xtream playlist.
        QTest::newRow("blanks and host case ignored")
            << PlaylistKind::xtream << u"  HTTP://Example.COM:8080 "_s << u" joao\t"_s << u"ignored"_s
            << u"pl_b90b8b375eb8c407"_s;
        // Only the host is folded to lower case. "Joao" and "joao" are different accounts and so
        // get different ids.
        QTest::newRow("user name case counts") << PlaylistKind::xtream << u"http://example.com:8080"_s
                                               << u"Joao"_s << QString() << u"pl_c436a6379e8f2f03"_s;
        QTest::newRow("m3u") << PlaylistKind::m3u << u"ignored"_s << u"ignored"_s
                             << u" http://lists.example.com/get.php?a=1 "_s << u"pl_3ed87918c06a7888"_s;
        // Empty input is no error here: it still gives a well-formed and stable id, so an id alone
        // does not prove that the playlist has a host.
        QTest::newRow("empty xtream")
            << PlaylistKind::xtream << QString() << QString() << QString() << u"pl_82022bb13d8ada82"_s;
    }
    void deriveId() {
        QFETCH(PlaylistKind, kind);
        QFETCH(QString, host);
        QFETCH(QString, username);
        QFETCH(QString, m3uUrl);
        QFETCH(QString, expected);
        QCOMPARE(Playlist::deriveId(kind, {.host = host, .username = username, .m3uUrl = m3uUrl}), expected);
    }

    // An empty result means that no usable host was found, as for a bare scheme, a path without a
    // host or a port that is no number. Otherwise the result has a scheme, http when none was
    // given, a lower-case host and no trailing slash.
    void normalizeHost_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        // A port is dropped only when it is the default of its own scheme: 80 goes from http but
        // stays on https, and 443 the other way round. A known script name is removed only as the
        // last path segment, in any case and only once, so get.php/get.php leaves one get.php and
        // portal.php/x stays whole. User info, query and fragment go, while a path such as /c is
        // kept.
        const std::pair<const char*, const char*> rows[] = {
            {"", ""},
            {"   ", ""},
            {"http://", ""},
            {"https://", ""},
            {"http:///only/a/path", ""},
            {"example.com", "http://example.com"},
            {"  Example.COM:8080/  ", "http://example.com:8080"},
            {"HTTP://EXAMPLE.com", "http://example.com"},
            {"http://example.com:80", "http://example.com"},
            {"https://example.com:443/", "https://example.com"},
            {"https://example.com:80", "https://example.com:80"},
            {"http://example.com:443", "http://example.com:443"},
            {"http://example.com:8080/player_api.php?username=a&password=b", "http://example.com:8080"},
            {"http://example.com/player_api.php/", "http://example.com"},
            {"http://example.com/c/get.php?username=a&password=b&type=m3u_plus", "http://example.com/c"},
            {"http://example.com/c/PANEL_API.PHP", "http://example.com/c"},
            {"http://example.com/xmltv.php//", "http://example.com"},
            {"http://example.com/portal.php/x", "http://example.com/portal.php/x"},
            {"http://user:pw@example.com:2095/live//#frag", "http://example.com:2095/live"},
            {"example.com/get.php/get.php", "http://example.com/get.php"},
            {"http://[::1]:8080/", "http://[::1]:8080"},
            {"http://example.com:abc", ""},
        };
        // The raw text serves as the row name too, so a failing row shows its input directly in
        // the test output.
        for (auto [raw, want] : rows)
            QTest::newRow(raw) << QString::fromUtf8(raw) << QString::fromUtf8(want);
    }
    void normalizeHost() {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(Playlist::normalizeHost(raw), expected);
    }

    // The script name is added after the host's own path, /c here. Reserved characters in the
    // values must be escaped: left as they are, the & in the password a&b=c/d+e would end the
    // value and start a new parameter, and the + could be read as a space.
    void apiUri() {
        const Playlist p = xtream(u"http://example.com:8080/c"_s, u"jo ão"_s, u"a&b=c/d+e"_s);
        const QUrl url = p.apiUri({{u"action"_s, u"get_live_streams"_s}, {u"category_id"_s, u"1 2"_s}});
        // The fully encoded form is needed for the comparison, since the default text form of a
        // QUrl may show some escapes decoded and hide a missing one.
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 u"http://example.com:8080/c/player_api.php?username=jo%20%C3%A3o&password=a%26b%3Dc%2Fd%2Be"
                 "&action=get_live_streams&category_id=1%202"_s);
        // Without extra parameters the query holds only the credentials, with no trailing
        // separator.
        QCOMPARE(xtream(u"http://h"_s, u"u"_s, u"p"_s).apiUri().toString(),
                 u"http://h/player_api.php?username=u&password=p"_s);
    }

    // The addresses are built while the table is filled, and the case itself only compares texts.
    // Unlike the API address, these carry user and password unescaped: "us er" and "p@ss" appear
    // as they are.
    void streamAddresses_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        const Playlist p = xtream(u"http://example.com:8080"_s, u"us er"_s, u"p@ss"_s);
        // The chosen stream format decides only the extension of a live address: ts for MPEG-TS
        // here and m3u8 for HLS in the next row.
        QTest::newRow("live ts") << p.liveStreamUrl(u"101"_s, StreamFormat::mpegts)
                                 << u"http://example.com:8080/live/us er/p@ss/101.ts"_s;
        QTest::newRow("live hls") << p.liveStreamUrl(u"101"_s, StreamFormat::hls)
                                  << u"http://example.com:8080/live/us er/p@ss/101.m3u8"_s;
        QTest::newRow("movie mkv") << p.movieStreamUrl(u"7"_s, u"mkv"_s)
                                   << u"http://example.com:8080/movie/us er/p@ss/7.mkv"_s;
        // An empty extension falls back to mp4, for a null string here and for an empty one in the
        // episode row below.
        QTest::newRow("movie no extension")
            << p.movieStreamUrl(u"7"_s, QString()) << u"http://example.com:8080/movie/us er/p@ss/7.mp4"_s;
        QTest::newRow("episode") << p.episodeStreamUrl(u"9001"_s, u"avi"_s)
                                 << u"http://example.com:8080/series/us er/p@ss/9001.avi"_s;
        QTest::newRow("episode no extension") << p.episodeStreamUrl(u"9001"_s, u""_s)
                                              << u"http://example.com:8080/series/us er/p@ss/9001.mp4"_s;
        // The start is cut to the minute, not rounded: 9:05:59 gives 09-05. Hour and minute are
        // padded to two digits and joined by a dash, and the colon stands between date and hour.
        QTest::newRow("catch-up")
            << p.catchUpUrl(45, local(2025, 3, 1, 9, 5, 59), u"101"_s)
            << u"http://example.com:8080/streaming/timeshift.php?username=us er&password=p@ss"
               "&stream=101&start=2025-03-01:09-05&duration=45"_s;
        // A start one minute before midnight on the last day of the year must keep its own date
        // and a 24-hour clock, whatever the duration that follows.
        QTest::newRow("catch-up late evening")
            << p.catchUpUrl(1440, local(2025, 12, 31, 23, 59), u"5"_s)
            << u"http://example.com:8080/streaming/timeshift.php?username=us er&password=p@ss"
               "&stream=5&start=2025-12-31:23-59&duration=1440"_s;
    }
    void streamAddresses() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // ---- WatchMark and PlaylistState --------------------------------------------------------------------

    void stateRoundTrip() {
        // The recent channels list "2" twice on purpose. Recent lists are plain lists that keep
        // order and repeats when read, while favourites are ordered sets. The two marks cover an
        // absent and a present poster, subtitle and series.
        const QByteArray text =
            R"({"favorite_channels":["1","2"],"favorite_movies":["m1"],"favorite_series":[],"watched_movies":["m9"],)"
            R"("watched_episodes":["e1","e2"],"recent_channels":["2","1","2"],"recent_movies":[],"recent_series":["s1"],)"
            R"("locked_channels":["66"],"hidden_live_categories":["c1"],"hidden_movie_categories":[],)"
            R"("hidden_series_categories":["x","y"],"marks":[{"key":"movie:m1","playlist_id":"pl_1","label":"Duna",)"
            R"("position_ms":120000,"duration_ms":9000000,"updated_at":"2025-03-01T20:00:00.000","poster":"http://img/p.jpg",)"
            R"("subtitle":null,"series_id":null},{"key":"episode:e3","playlist_id":"pl_1","label":"Série",)"
            R"("position_ms":70000,"duration_ms":0,"updated_at":"2025-03-02T21:30:00.123","poster":null,)"
            R"("subtitle":"T1 E3","series_id":"s1"}]})";
        const auto doc = parse(text);
        const PlaylistState s = PlaylistState::fromJson(doc.root());
        QCOMPARE(bytes(s.toJson()), text);
        QCOMPARE(s.recentChannels, (QStringList{u"2"_s, u"1"_s, u"2"_s}));
        QCOMPARE(s.marks.size(), 2);
        // An empty state still writes every key with an empty list, in the same order as a full
        // one.
        QCOMPARE(
            bytes(PlaylistState().toJson()),
            QByteArray(
                R"({"favorite_channels":[],"favorite_movies":[],"favorite_series":[],"watched_movies":[],)"
                R"("watched_episodes":[],"recent_channels":[],"recent_movies":[],"recent_series":[],)"
                R"("locked_channels":[],"hidden_live_categories":[],"hidden_movie_categories":[],)"
                R"("hidden_series_categories":[],"marks":[]})"));
    }

    // Damaged parts are skipped one by one instead of spoiling the whole state. A text or an
    // object where a list belongs gives an empty list, and marks that are not objects or have no
    // key are dropped.
    void stateFromOddJson() {
        const auto doc = parse(
            R"({"favorite_channels":"1,2","favorite_movies":[5,"5",null,"",7.0,"a"],"recent_movies":[3,3,"",null],)"
            R"("watched_episodes":{"a":1},"marks":[{"key":"movie:1","position_ms":"100"},42,{"key":""},)"
            R"({"label":"no key"},{"key":"movie:2","position_ms":1},{"key":"movie:1","position_ms":"200"}]})");
        const PlaylistState s = PlaylistState::fromJson(doc.root());
        QVERIFY(s.favoriteChannels.isEmpty());
        // From [5,"5",null,"",7.0,"a"] the number 5 becomes the text 5, the following "5" is a
        // repeat, null and the empty text are dropped, and 7.0 keeps its decimal part. The result
        // is 5, 7.0, a.
        QCOMPARE(s.favoriteMovies.items(), (QStringList{u"5"_s, u"7.0"_s, u"a"_s}));
        // The same reading of numbers applies to a recent list, but both 3s stay because it is not
        // a set.
        QCOMPARE(s.recentMovies, (QStringList{u"3"_s, u"3"_s}));
        QVERIFY(s.watchedEpisodes.isEmpty());
        // A later mark with the same key replaces the earlier one in its place.
        QCOMPARE(s.marks.size(), 2);
        QCOMPARE(s.marks.items()[0].key, u"movie:1"_s);
        QCOMPARE(s.marks.items()[0].positionMs, 200);
        QCOMPARE(s.marks.items()[1].key, u"movie:2"_s);

        // A root that is valid JSON but no object reads as the default state.
        const auto garbage = parse("[1,2]");
        QCOMPARE(PlaylistState::fromJson(garbage.root()), PlaylistState());
    }

    // The limits are strict on one side only. Resuming needs more than 60000 ms watched, so
    // exactly one minute is not enough, while 95% of the duration already counts as finished, and
    // a finished mark is not resumable. Progress stays within 0 and 1.
    void markRules_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("resumable");
        QTest::addColumn<qint64>("remaining");
        QTest::newRow("one minute exactly") << 60000LL << 600000LL << 0.1 << false << false << 540000LL;
        QTest::newRow("just past a minute")
            << 60001LL << 600000LL << 60001.0 / 600000 << false << true << 539999LL;
        // Without a usable duration there is no way to tell the end, so progress and remaining
        // time are 0 and the mark is not finished, yet two minutes watched still make it
        // resumable. A negative duration behaves the same.
        QTest::newRow("no duration") << 120000LL << 0LL << 0.0 << false << true << 0LL;
        QTest::newRow("negative duration") << 120000LL << -5LL << 0.0 << false << true << 0LL;
        QTest::newRow("at 95%") << 95000LL << 100000LL << 0.95 << true << false << 5000LL;
        QTest::newRow("just under 95%") << 94999LL << 100000LL << 0.94999 << false << true << 5001LL;
        QTest::newRow("beyond the end") << 150000LL << 100000LL << 1.0 << true << false << 0LL;
        // A negative position counts as the start: the remaining time is the full 100000 ms and
        // not 100010.
        QTest::newRow("negative position") << -10LL << 100000LL << 0.0 << false << false << 100000LL;
    }
    void markRules() {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(double, progress);
        QFETCH(bool, finished);
        QFETCH(bool, resumable);
        QFETCH(qint64, remaining);
        const WatchMark m = mark(u"movie:1"_s, position, duration, QDateTime::currentDateTime());
        QCOMPARE(m.progress(), progress);
        QCOMPARE(m.isFinished(), finished);
        QCOMPARE(m.isResumable(), resumable);
        // The remaining time is a duration type, so its count is converted to the column's integer
        // type, as QCOMPARE needs both sides alike.
        QCOMPARE(qint64(m.remaining().count()), remaining);
    }

    // The prefix keeps a film and an episode with the same id apart in one collection of marks. A
    // catch-up key adds the start in epoch milliseconds, so two programmes of one channel get
    // separate marks.
    void markKeys() {
        QCOMPARE(WatchMark::movieKey(u"12"_s), u"movie:12"_s);
        QCOMPARE(WatchMark::episodeKey(u"e7"_s), u"episode:e7"_s);
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1740859200000);
        QCOMPARE(WatchMark::catchupKey(u"101"_s, start), u"catchup:101:1740859200000"_s);
    }

    // An unreadable date becomes the current time, checked with five seconds of tolerance. The
    // text "null" counts as no poster, the subtitle loses its surrounding blanks and a missing
    // duration is 0.
    void markFromJsonDefaults() {
        const auto doc =
            parse(R"({"key":"movie:1","updated_at":"yesterday","poster":"null","subtitle":" x "})");
        const WatchMark m = WatchMark::fromJson(doc.root());
        QVERIFY(qAbs(m.updatedAt.secsTo(QDateTime::currentDateTime())) < 5);
        QVERIFY(!m.poster);
        QCOMPARE(m.subtitle, std::optional<QString>(u"x"_s));
        QCOMPARE(m.durationMs, 0);
    }

    // A recent list holds at most 40 ids, newest first and each bumped id once. The lists below
    // are built around that limit.
    void bumpRecent_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("expected");
        QStringList full;
        for (int i = 1; i <= 40; ++i)
            full << QString::number(i);
        // Bumping the last of 40 ids only moves it: 40, 1, 2 and so on up to 39. Nothing may be
        // lost, so the old entry has to go before the list is cut.
        QStringList fortyFirst = full;
        fortyFirst.move(39, 0);
        // A new id on a full list takes the front and pushes out the last one, leaving new, 1 to
        // 39.
        QStringList newOnFull = QStringList{u"new"_s} + full.mid(0, 39);
        // Here 42 entries get a bump of the id that is already first. The order does not change,
        // yet the list must still be cut to 1 to 40, so an early return for this case would fail.
        QStringList overlong = full + QStringList{u"41"_s, u"42"_s};
        QTest::newRow("empty") << QStringList() << u"a"_s << QStringList{u"a"_s};
        QTest::newRow("already first")
            << QStringList{u"a"_s, u"b"_s} << u"a"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("moves to front")
            << QStringList{u"a"_s, u"b"_s, u"c"_s} << u"c"_s << QStringList{u"c"_s, u"a"_s, u"b"_s};
        QTest::newRow("position 40") << full << u"40"_s << fortyFirst;
        QTest::newRow("new on a full list") << full << u"new"_s << newOnFull;
        QTest::newRow("overlong list is cut") << overlong << u"1"_s << full;
    }
    void bumpRecent() {
        QFETCH(QStringList, list);
        QFETCH(QString, id);
        QFETCH(QStringList, expected);
        QCOMPARE(PlaylistState::bumpRecent(list, id), expected);
    }

    // The result is ordered by time of update, newest first, with one mark per series. The seconds
    // added to t are what decides, and the marks go in out of time order so that insertion order
    // cannot pass for it.
    void resumable() {
        const QDateTime t = local(2025, 3, 1, 20, 0);
        PlaylistState s;
        s.marks.insert(mark(u"episode:1"_s, 120000, 1000000, t.addSecs(10), u"s1"_s));
        s.marks.insert(mark(u"episode:2"_s, 120000, 1000000, t.addSecs(30), u"s1"_s));
        s.marks.insert(mark(u"movie:1"_s, 120000, 1000000, t.addSecs(20)));
        // This is the oldest of three marks for series s1 but is inserted last. Only episode:2, at
        // 30 seconds, may stand for the series.
        s.marks.insert(mark(u"episode:3"_s, 120000, 1000000, t.addSecs(5), u"s1"_s));
        s.marks.insert(mark(u"movie:2"_s, 30000, 1000000, t.addSecs(60)));  // under a minute
        s.marks.insert(mark(u"movie:3"_s, 990000, 1000000, t.addSecs(70))); // finished
        // A mark without a duration is still offered, and its own series s2 keeps it from being
        // folded into s1. Being the oldest, at 1 second, it comes last.
        s.marks.insert(mark(u"episode:9"_s, 120000, 0, t.addSecs(1), u"s2"_s));
        QStringList keys;
        for (const WatchMark& m : s.resumable())
            keys << m.key;
        QCOMPARE(keys, (QStringList{u"episode:2"_s, u"movie:1"_s, u"episode:9"_s}));
    }

    // Merging is not symmetric. Favourites, watched and locked ids become the union, own ids first
    // and then the argument's new ones. Hidden categories remain this side's alone. Recent lists
    // are joined and cut, and marks are settled by key and time.
    void mergedWith() {
        const QDateTime t = local(2025, 3, 1, 20, 0);
        PlaylistState mine;
        mine.favoriteChannels = {u"1"_s, u"2"_s};
        mine.watchedMovies = {u"m1"_s};
        mine.lockedChannels = {u"9"_s};
        mine.hiddenLiveCategories = {u"c1"_s};
        for (int i = 0; i < 30; ++i)
            mine.recentChannels << u"a%1"_s.arg(i);
        mine.marks.insert(mark(u"movie:tie"_s, 100, 1000, t));
        mine.marks.insert(mark(u"movie:newer-here"_s, 200, 1000, t.addSecs(10)));
        mine.marks.insert(mark(u"movie:only-here"_s, 300, 1000, t));

        PlaylistState theirs;
        theirs.favoriteChannels = {u"3"_s, u"1"_s};
        theirs.watchedMovies = {u"m2"_s};
        theirs.lockedChannels = {u"9"_s, u"8"_s};
        theirs.hiddenLiveCategories = {u"c2"_s};
        theirs.hiddenSeriesCategories = {u"s9"_s};
        // This id is already on the other side, so it has to vanish in the merge. If it were kept,
        // b0 would not land at index 30.
        theirs.recentChannels << u"a0"_s;
        for (int i = 0; i < 20; ++i)
            theirs.recentChannels << u"b%1"_s.arg(i);
        theirs.recentMovies = {u"x"_s};
        theirs.marks.insert(mark(u"movie:only-there"_s, 1, 1000, t));
        theirs.marks.insert(mark(u"movie:tie"_s, 111, 1000, t));
        theirs.marks.insert(mark(u"movie:newer-here"_s, 222, 1000, t));

        const PlaylistState m = mine.mergedWith(theirs);
        QCOMPARE(m.favoriteChannels.items(), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QCOMPARE(m.watchedMovies.items(), (QStringList{u"m1"_s, u"m2"_s}));
        QCOMPARE(m.lockedChannels.items(), (QStringList{u"9"_s, u"8"_s}));
        QCOMPARE(m.hiddenLiveCategories, mine.hiddenLiveCategories);
        // Even where this side has nothing hidden, the other side's hidden series category is not
        // taken over.
        QVERIFY(m.hiddenSeriesCategories.isEmpty());
        // The 30 own ids and the 20 new ones make 50, cut to 40: a0 to a29 fill indexes 0 to 29
        // and b0 to b9 fill 30 to 39.
        QCOMPARE(m.recentChannels.size(), 40);
        QCOMPARE(m.recentChannels.first(), u"a0"_s);
        QCOMPARE(m.recentChannels[30], u"b0"_s);
        QCOMPARE(m.recentChannels.last(), u"b9"_s);
        QCOMPARE(m.recentMovies, QStringList{u"x"_s});

        QStringList keys;
        for (const WatchMark& w : m.marks)
            keys << w.key;
        // The order comes from the argument: its marks first, in their own order, then those found
        // only on this side. A mark that wins by time takes the place of the one it replaces,
        // which is why movie:newer-here stays third.
        QCOMPARE(keys, (QStringList{u"movie:only-there"_s, u"movie:tie"_s, u"movie:newer-here"_s,
                                    u"movie:only-here"_s}));
        QCOMPARE(m.marks.find(u"movie:tie"_s)->positionMs, 111); // a tie keeps the argument's mark
        QCOMPARE(m.marks.find(u"movie:newer-here"_s)->positionMs, 200);
    }

    // Setting the hidden categories returns a changed copy and touches only the named section, so
    // each result is checked on its own. The repeated "a" is dropped by the set, and an empty set
    // clears the section.
    void hiddenCategories() {
        const PlaylistState s;
        const OrderedIdSet ids{u"a"_s, u"b"_s, u"a"_s};
        QCOMPARE(ids.size(), 2);
        const PlaylistState movies = s.withHiddenCategories(CatalogSection::movies, ids);
        QCOMPARE(movies.hiddenMovieCategories, ids);
        QVERIFY(movies.hiddenLiveCategories.isEmpty() && movies.hiddenSeriesCategories.isEmpty());
        QCOMPARE(movies.hiddenCategories(CatalogSection::movies).items(), (QStringList{u"a"_s, u"b"_s}));
        const PlaylistState cleared = movies.withHiddenCategories(CatalogSection::movies, {});
        QVERIFY(cleared.hiddenMovieCategories.isEmpty());
    }

    // Removing b from a, b, c, d shifts the later marks down by one. Replacing d must then write
    // to index 2 and not to its former index 3, and c must still be found by its key.
    void markMapRemoveKeepsIndex() {
        MarkMap marks;
        const QDateTime t = QDateTime::currentDateTime();
        for (const char* k : {"a", "b", "c", "d"})
            marks.insert(mark(QString::fromLatin1(k), 1, 2, t));
        QVERIFY(marks.remove(u"b"_s));
        // Removing a key that is no longer there reports false and changes nothing.
        QVERIFY(!marks.remove(u"b"_s));
        marks.insert(mark(u"d"_s, 9, 9, t));
        QCOMPARE(marks.size(), 3);
        QCOMPARE(marks.items()[2].positionMs, 9);
        QCOMPARE(marks.find(u"c"_s)->key, u"c"_s);
        QVERIFY(!marks.find(u"b"_s));
    }

    // ---- AppSettings ------------------------------------------------------------------------------------

    void settingsDefaults() {
        // An empty object must equal default-constructed settings, which keeps the defaults used
        // in reading and those of the type from drifting apart.
        const auto doc = parse("{}");
        const AppSettings s = AppSettings::fromJson(doc.root());
        QCOMPARE(s, AppSettings());
        QVERIFY(s.usingDefaultPin());
        QCOMPARE(s.parentalPinHash, u"3b9e07c2a5d1f8e64c0b7a29d3e5f1c8a6b4d2e0f9c7a5b3d1e8f6c4a2b0d9e7"_s);
        // This text fixes the stored form: the key order, colours as unsigned decimal numbers,
        // whole reals with their decimal part, as in 32.0, and absent optionals as null.
        QCOMPARE(
            bytes(s.toJson()),
            QByteArray(R"({"language_code":"pt","theme":"dark","seed_color":4278200468,"clock_format":"h24",)"
                       R"("stream_format":"mpegts","auto_update":"daily","video_fit":"contain",)"
                       R"("subtitles_enabled":true,"subtitle_size":32.0,"subtitle_color":4294967295,)"
                       R"("subtitle_bg_opacity":0.5,"parental_pin_hash":)"
                       R"("3b9e07c2a5d1f8e64c0b7a29d3e5f1c8a6b4d2e0f9c7a5b3d1e8f6c4a2b0d9e7",)"
                       R"("parental_enabled":true,"active_playlist_id":null,"external_player_path":null,)"
                       R"("show_diagnostics":false,"volume":100.0,"muted":false})"));
        const auto notObject = parse("\"settings\"");
        QCOMPARE(AppSettings::fromJson(notObject.root()), AppSettings());
    }

    // Every value differs from its default, so a field that is not written or not read back falls
    // to the default and breaks the comparison. A new setting should be added here in the same
    // way. The zero colour and zero opacity also show that zero is not taken for "not set".
    void settingsRoundTrip() {
        const AppSettings s = AppSettings().copyWith({
            .languageCode = u"en"_s,
            .themeChoice = ThemeChoice::system,
            .seedColor = 0x80123456u,
            .clockFormat = ClockFormat::h12,
            .streamFormat = StreamFormat::hls,
            .autoUpdate = AutoUpdatePolicy::every2Days,
            .videoFit = VideoFitMode::fill,
            .subtitlesEnabled = false,
            .subtitleSize = 20.5,
            .subtitleColor = 0x00000000u,
            .subtitleBackgroundOpacity = 0.0,
            .parentalPinHash = QString(64, u'a'),
            .parentalEnabled = false,
            .activePlaylistId = u"pl_0123456789abcdef"_s,
            .externalPlayerPath = u"/usr/bin/vlc"_s,
            .showDiagnostics = true,
            .volume = 37.25,
            .muted = true,
        });
        const std::string text = s.toJson();
        const auto doc = parse(bytes(text));
        const AppSettings back = AppSettings::fromJson(doc.root());
        QCOMPARE(back, s);
        // Writing the settings read back must give the identical text, so repeated loading and
        // saving does not alter the stored form.
        QCOMPARE(back.toJson(), text);
        QVERIFY(!back.usingDefaultPin());
        QVERIFY(bytes(text).contains(R"("subtitle_bg_opacity":0.0)"));
    }

    // Each row names the one property it checks, because the properties differ in type; the case
    // turns the value into text for the comparison.
    void settingsReading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, const char* text, const char* field, const char* expected) {
            QTest::newRow(name) << QByteArray(text) << QString::fromLatin1(field)
                                << QString::fromUtf8(expected);
        };
        // Only the exact codes are accepted: an unsupported language and the upper-case "EN" both
        // fall back to pt.
        row("language es", R"({"language_code":"es"})", "language", "pt");
        row("language EN", R"({"language_code":"EN"})", "language", "pt");
        row("language en", R"({"language_code":"en"})", "language", "en");
        // Numbers outside the range are moved to its nearest end, not replaced by the default: 100
        // becomes 72 and 1 becomes 16. Only text that is no number gives the default of 32.
        row("size 100", R"({"subtitle_size":100})", "size", "72.0");
        row("size 1", R"({"subtitle_size":1})", "size", "16.0");
        // A decimal comma in a text is read like a point.
        row("size 20,5", R"({"subtitle_size":"20,5"})", "size", "20.5");
        row("size junk", R"({"subtitle_size":"big"})", "size", "32.0");
        row("opacity 2", R"({"subtitle_bg_opacity":2})", "opacity", "1.0");
        row("opacity -1", R"({"subtitle_bg_opacity":-1})", "opacity", "0.0");
        row("volume -5", R"({"volume":-5})", "volume", "0.0");
        row("volume 250", R"({"volume":"250"})", "volume", "100.0");
        // An empty, blank or "null" hash means the default PIN, so clearing the stored value does
        // not leave the settings without one.
        row("pin empty", R"({"parental_pin_hash":""})", "defaultPin", "true");
        row("pin blanks", R"({"parental_pin_hash":"   "})", "defaultPin", "true");
        row("pin null text", R"({"parental_pin_hash":"null"})", "defaultPin", "true");
        row("pin set", R"({"parental_pin_hash":"abc"})", "defaultPin", "false");
        row("seed as text", R"({"seed_color":"4278200468"})", "seed", "4278200468");
        row("seed null", R"({"seed_color":null})", "seed", "4278200468");
        row("seed junk", R"({"seed_color":"blue"})", "seed", "4278200468");
        // A negative colour is reduced to its low 32 bits, so -1 becomes 4294967295 instead of
        // falling back to the default.
        row("seed negative", R"({"seed_color":-1})", "seed", "4294967295");
        // The text "0" is read as false, whereas a blank text says nothing and leaves the default,
        // true.
        row("parental text 0", R"({"parental_enabled":"0"})", "parental", "false");
        row("parental blank", R"({"parental_enabled":" "})", "parental", "true");
        row("subtitles 1", R"({"subtitles_enabled":1})", "subtitles", "true");
        row("active blank", R"({"active_playlist_id":"  "})", "active", "<none>");
        row("active set", R"({"active_playlist_id":" pl_1 "})", "active", "pl_1");
    }
    void settingsReading() {
        QFETCH(QByteArray, text);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const auto doc = parse(text);
        const AppSettings s = AppSettings::fromJson(doc.root());
        // A row with a misspelt field name leaves this empty and fails, since no row expects an
        // empty text.
        QString actual;
        if (field == u"language")
            actual = s.languageCode;
        else if (field == u"size")
            actual = json::formatReal(s.subtitleSize);
        else if (field == u"opacity")
            actual = json::formatReal(s.subtitleBackgroundOpacity);
        else if (field == u"volume")
            actual = json::formatReal(s.volume);
        else if (field == u"defaultPin")
            actual = s.usingDefaultPin() ? u"true"_s : u"false"_s;
        else if (field == u"seed")
            actual = QString::number(s.seedColor);
        else if (field == u"parental")
            actual = s.parentalEnabled ? u"true"_s : u"false"_s;
        else if (field == u"subtitles")
            actual = s.subtitlesEnabled ? u"true"_s : u"false"_s;
        else if (field == u"active")
            actual = s.activePlaylistId.value_or(u"<none>"_s);
        QCOMPARE(actual, expected);
    }

    // Enum values are matched by exact name. Wrong case, numbers, null and surrounding blanks are
    // not repaired but give the default.
    void settingsEnums_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expectedJson"); // the five enum keys as written back
        auto row = [](const char* name, const char* text, const char* expected) {
            QTest::newRow(name) << QByteArray(text) << QByteArray(expected);
        };
        const char* defaults = R"("dark","h24","mpegts","daily","contain")";
        row("absent", "{}", defaults);
        row("capitalised",
            R"({"theme":"Dark","clock_format":"H12","stream_format":"HLS","auto_update":"Daily",)"
            R"("video_fit":"Cover"})",
            defaults);
        // The numbers are not taken as positions in the enum, so reordering the enumerators cannot
        // change the meaning of stored settings.
        row("numbers", R"({"theme":0,"clock_format":1,"stream_format":0,"auto_update":2,"video_fit":1})",
            defaults);
        row("nulls",
            R"({"theme":null,"clock_format":null,"stream_format":null,"auto_update":null,"video_fit":null})",
            defaults);
        row("padded", R"({"theme":" light","clock_format":"h12 "})", defaults);
        row("every other value",
            R"({"theme":"light","clock_format":"h12","stream_format":"hls","auto_update":"everyLaunch",)"
            R"("video_fit":"cover"})",
            R"("light","h12","hls","everyLaunch","cover")");
        // Each key falls back on its own: the two absent ones take their defaults while the other
        // three are honoured.
        row("the rest", R"({"theme":"system","auto_update":"every2Days","video_fit":"fill"})",
            R"("system","h24","mpegts","every2Days","fill")");
        row("manual", R"({"auto_update":"manual"})", R"("dark","h24","mpegts","manual","contain")");
    }
    void settingsEnums() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expectedJson);
        const auto doc = parse(text);
        const AppSettings s = AppSettings::fromJson(doc.root());
        // The values are joined in the order theme, clock, stream, update, fit, which the expected
        // texts of the table have to follow.
        const QString actual = u"\"%1\",\"%2\",\"%3\",\"%4\",\"%5\""_s.arg(
            enumName(s.themeChoice), enumName(s.clockFormat), enumName(s.streamFormat),
            enumName(s.autoUpdate), enumName(s.videoFit));
        QCOMPARE(actual.toUtf8(), expectedJson);
    }

    // The extensions go into stream addresses and the labels are for display, so they are fixed
    // apart from each other. Portuguese, the default language, comes first in the list.
    void streamFormatTexts() {
        QCOMPARE(streamFormatExtension(StreamFormat::hls), u"m3u8"_s);
        QCOMPARE(streamFormatExtension(StreamFormat::mpegts), u"ts"_s);
        QCOMPARE(streamFormatLabel(StreamFormat::hls), u"HLS (m3u8)"_s);
        QCOMPARE(streamFormatLabel(StreamFormat::mpegts), u"MPEG-TS (ts)"_s);
        QCOMPARE(supportedLanguages().size(), 2);
        QCOMPARE(supportedLanguages()[0].second, u"Português"_s);
    }

    // As with a playlist's PIN, the clearing flag wins over a new id given in the same call, and
    // changing another field leaves the active playlist alone.
    void settingsCopyWith() {
        const AppSettings s = AppSettings().copyWith({.activePlaylistId = u"pl_a"_s});
        QCOMPARE(s.activePlaylistId, std::optional<QString>(u"pl_a"_s));
        QVERIFY(!s.copyWith({.activePlaylistId = u"pl_b"_s, .clearActivePlaylist = true}).activePlaylistId);
        QCOMPARE(s.copyWith({.volume = 10.0}).activePlaylistId, s.activePlaylistId);
        QCOMPARE(s.copyWith({}), s);
    }

    // The limits are inclusive: 86400 seconds is due under the daily policy and 86399 is not.
    // Manual does not refresh even a list that was never synced. The policy for every launch still
    // waits after a recent sync: 60 seconds is too soon, an hour is enough.
    void shouldRefresh_data() {
        QTest::addColumn<AutoUpdatePolicy>("policy");
        QTest::addColumn<qint64>("ageSeconds"); // -1: never synced
        QTest::addColumn<bool>("expected");
        const qint64 day = 24 * 3600;
        QTest::newRow("manual, never synced") << AutoUpdatePolicy::manual << -1LL << false;
        QTest::newRow("manual, old") << AutoUpdatePolicy::manual << 100 * day << false;
        QTest::newRow("daily, never synced") << AutoUpdatePolicy::daily << -1LL << true;
        QTest::newRow("daily, just under a day") << AutoUpdatePolicy::daily << day - 1 << false;
        QTest::newRow("daily, a day") << AutoUpdatePolicy::daily << day << true;
        // A last sync one hour in the future gives a negative age, which counts as not yet due.
        QTest::newRow("daily, clock went back") << AutoUpdatePolicy::daily << -3600LL << false;
        QTest::newRow("two days, one day") << AutoUpdatePolicy::every2Days << day << false;
        QTest::newRow("two days, two days") << AutoUpdatePolicy::every2Days << 2 * day << true;
        QTest::newRow("every launch, just synced") << AutoUpdatePolicy::everyLaunch << 60LL << false;
        QTest::newRow("every launch, an hour") << AutoUpdatePolicy::everyLaunch << 3600LL << true;
        QTest::newRow("every launch, never") << AutoUpdatePolicy::everyLaunch << -1LL << true;
    }
    void shouldRefresh() {
        QFETCH(AutoUpdatePolicy, policy);
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, expected);
        const QDateTime now = local(2025, 3, 10, 12, 0);
        std::optional<QDateTime> last;
        // Only -1 means "never synced", and the optional then stays empty. Other negative ages are
        // real values that place the sync after now.
        if (ageSeconds != -1) last = now.addSecs(-ageSeconds);
        // The qualifier is needed: inside the class the plain name finds this test slot, which
        // hides the free function.
        QCOMPARE(orbanix::shouldRefresh(policy, last, now), expected);
    }

    // ---- DeviceIdentity ---------------------------------------------------------------------------------

    void generatedIdentities() {
        static const QRegularExpression macShape(u"^([0-9A-F]{2}:){5}[0-9A-F]{2}$"_s);
        static const QRegularExpression keyShape(u"^[0-9]{6}$"_s);
        QSet<QString> macs;
        for (int i = 0; i < 300; ++i) {
            const DeviceIdentity d = DeviceIdentity::generate();
            QVERIFY2(macShape.match(d.mac).hasMatch(), qPrintable(d.mac));
            // The second hex digit holds the two flag bits of the first byte. With the local bit
            // set and the multicast bit clear, only 2, 6, A and E are possible.
            QVERIFY2(u"26AE"_s.contains(d.mac[1]), qPrintable(d.mac));
            QVERIFY2(keyShape.match(d.deviceKey).hasMatch(), qPrintable(d.deviceKey));
            QVERIFY(d.isValid() && !d.keyIsLegacy() && !d.deviceKeyAnterior);
            QVERIFY(qAbs(d.createdAt.secsTo(QDateTime::currentDateTime())) < 5);
            macs.insert(d.mac);
        }
        // The flags leave 46 bits free, so among 300 evenly random addresses a repeat has a chance
        // below one in a billion. A failure points to the generator and not to bad luck.
        QCOMPARE(macs.size(), 300);
    }

    // Only the first byte is altered: its lowest bit is cleared and the next one set. So FF
    // becomes FE, 00 and 01 both become 02, and 0E already fits. The other five bytes pass through
    // as upper-case hex.
    void macFromBytes_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all ones") << QByteArray("\xff\xff\xff\xff\xff\xff", 6) << u"FE:FF:FF:FF:FF:FF"_s;
        QTest::newRow("all zeros") << QByteArray(6, '\0') << u"02:00:00:00:00:00"_s;
        QTest::newRow("multicast bit") << QByteArray("\x01\x0a\x1b\x2c\x3d\x4e", 6) << u"02:0A:1B:2C:3D:4E"_s;
        QTest::newRow("already local") << QByteArray("\x0e\x10\x20\x30\x40\x50", 6) << u"0E:10:20:30:40:50"_s;
    }
    void macFromBytes() {
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        std::array<uint8_t, 6> b{};
        // A char may be signed, so each one is converted to an unsigned byte explicitly; FF must
        // arrive as 255.
        for (int i = 0; i < 6; ++i)
            b[size_t(i)] = uint8_t(raw[i]);
        QCOMPARE(DeviceIdentity::macFromBytes(b), expected);
    }

    // A key is current only if it is exactly six ASCII digits; everything else is legacy. The last
    // rows guard against loose checks: a pattern ending in $ would let the trailing newline
    // through, and a Unicode digit test would accept the Arabic-Indic digits.
    void keys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("six digits") << u"123456"_s << false;
        QTest::newRow("zeros") << u"000000"_s << false;
        QTest::newRow("five digits") << u"12345"_s << true;
        QTest::newRow("seven digits") << u"1234567"_s << true;
        QTest::newRow("letter") << u"12345a"_s << true;
        QTest::newRow("trailing newline") << u"123456\n"_s << true;
        QTest::newRow("arabic-indic digits") << u"١٢٣٤٥٦"_s << true;
        QTest::newRow("empty") << QString() << true;
    }
    void keys() {
        QFETCH(QString, key);
        QFETCH(bool, legacy);
        DeviceIdentity d{
            .mac = u"02:00:00:00:00:01"_s, .deviceKey = key, .createdAt = {}, .deviceKeyAnterior = {}};
        QCOMPARE(d.keyIsLegacy(), legacy);
        // Small numbers are padded with zeros to six digits, so a formatted key keeps the current
        // shape.
        QCOMPARE(DeviceIdentity::formatKey(42), u"000042"_s);
        QCOMPARE(DeviceIdentity::formatKey(999999), u"999999"_s);
    }

    // Rotation replaces the key but keeps the address and the creation time, and the old key stays
    // beside the new one until withoutPreviousKey drops it. Starting from a five-digit key shows
    // that rotating also ends the legacy state.
    void rotation() {
        const DeviceIdentity d{.mac = u"02:11:22:33:44:55"_s,
                               .deviceKey = u"12345"_s,
                               .createdAt = local(2024, 5, 6, 7, 8, 9, 10),
                               .deviceKeyAnterior = std::nullopt};
        const DeviceIdentity rotated = d.rotateKey();
        QCOMPARE(rotated.mac, d.mac);
        QCOMPARE(rotated.createdAt, d.createdAt);
        QCOMPARE(rotated.deviceKeyAnterior, std::optional<QString>(u"12345"_s));
        QVERIFY(!rotated.keyIsLegacy());
        const DeviceIdentity confirmed = rotated.withoutPreviousKey();
        QCOMPARE(confirmed.deviceKey, rotated.deviceKey);
        QVERIFY(!confirmed.deviceKeyAnterior);
        QCOMPARE(confirmed.mac, d.mac);
        QCOMPARE(confirmed.createdAt, d.createdAt);
    }

    // The previous key is written only when there is one. Unlike a playlist's optional fields it
    // does not appear as null, so both texts must come back byte for byte.
    void identityJson() {
        const QByteArray withPrevious =
            R"({"mac":"0A:1B:2C:3D:4E:5F","device_key":"000042","created_at":"2024-05-06T07:08:09.010",)"
            R"("device_key_anterior":"9876"})";
        const QByteArray without =
            R"({"mac":"0A:1B:2C:3D:4E:5F","device_key":"000042","created_at":"2024-05-06T07:08:09.010"})";
        for (const QByteArray& text : {withPrevious, without}) {
            const auto doc = parse(text);
            QCOMPARE(bytes(DeviceIdentity::fromJson(doc.root()).toJson()), text);
        }
        // A key stored as a number is read as text, a padded "null" counts as no previous key, and
        // a missing date becomes the current time. None of this makes the identity invalid; a
        // missing address does.
        const auto noDate =
            parse(R"({"mac":"0A:1B:2C:3D:4E:5F","device_key":123456,"device_key_anterior":" null "})");
        const DeviceIdentity d = DeviceIdentity::fromJson(noDate.root());
        QVERIFY(qAbs(d.createdAt.secsTo(QDateTime::currentDateTime())) < 5);
        QCOMPARE(d.deviceKey, u"123456"_s);
        QVERIFY(!d.deviceKeyAnterior);
        QVERIFY(d.isValid());
        const auto noMac = parse(R"({"device_key":"123456"})");
        QVERIFY(!DeviceIdentity::fromJson(noMac.root()).isValid());
    }
};

// The guiless main creates only a core application, so these cases run without a display. The moc
// include after it is needed because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
