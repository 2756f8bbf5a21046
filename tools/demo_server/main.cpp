// The demo's stand-ins for the maker's portal and an IPTV provider, on 127.0.0.1.
//
//   orbanix-demo-server --port N --media DIR [--end-live-once ID] [--refuse-xmltv]
//
// The portal answers "/api/app/sync" with one Xtream account and one M3U list; the provider answers the
// player API, the account's whole guide as XMLTV ("/xmltv.php", refused with --refuse-xmltv, so the
// player asks channel by channel), the M3U file and its XMLTV guide ("/guide.xml"), posters and logos
// drawn on the fly, and
// streams cut from clips that ffmpeg makes
// in DIR at first start. The chosen port is printed as "PORT=<n>" once the server listens. With
// --end-live-once, the first connection to that live channel's stream is ended by the server after a few
// seconds of content (later ones stream normally), to show the player reconnecting by itself.

#include "demo_catalog.h"
#include "demo_media.h"

#include "repositories/local_store.h"
#include "shared/json.h"
#include "shared/json_utils.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QUrlQuery>

#include <cstdio>

using namespace orbanix;
using namespace orbanix::demo;

namespace {

// The one login of the demo. portalSync() hands it out, and playerApi(), xmltvExport() and the
// stream paths in handle() compare against it, so all of them follow a change made here.
constexpr auto kUser = "demo";
constexpr auto kPass = "orbanix";
// Must stay within the live clip's length, as serveLiveEndingAfter() clamps larger values to it.
constexpr int kEndedLiveSeconds = 5;

QHttpServerResponse jsonResponse(const json::Writer& w) {
    return QHttpServerResponse("application/json", w.toByteArray());
}

// Encoding as UTF-8 first keeps the accents of Portuguese titles; the Base64 result is plain
// ASCII, so reading it as Latin-1 loses nothing.
QString b64(const QString& s) {
    return QString::fromLatin1(s.toUtf8().toBase64());
}

// Wall-clock text in this machine's time zone, without naming the zone. guide() and authInfo()
// send Unix seconds beside it for readers that need the exact moment.
QString dateText(const QDateTime& dt) {
    return dt.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs);
}

// Answers each request from the catalog and the loaded clips. Apart from the settings, two things
// change between requests: the count of portal syncs and the pending early end of one live stream.
// Settings and port must be in place before the first request, since replies contain absolute
// links built from the port.
class DemoServer {
public:
    DemoServer(DemoMedia& media, quint16 port)
        : media_(media)
        , port_(port) {}

    // Built anew on each call, so links follow setPort() and no reply keeps an older port.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    void setPort(quint16 p) { port_ = p; }

    // A responder answers one request and is used up by it, so it is moved in. Returning void lets
    // handle() write "return send(...)" and leave at once, which keeps it to one reply per
    // request.
    static void send(QHttpServerResponder&& responder, const QHttpServerResponse& response) {
        response.write(std::move(responder));
    }

    // The first `n` portal syncs find no lists, so a first run shows the device link screen.
    void setListsAfter(int n) { listsAfter_ = n; }
    // The first request of this live channel's stream ends after kEndedLiveSeconds of content.
    void setEndLiveOnce(int streamId) { endLiveOnce_ = streamId; }
    // The account's XMLTV export answers 403, as on panels that turned it off.
    void setRefuseXmltv(bool refuse) { refuseXmltv_ = refuse; }

    // Picks the reply by path, and the first match wins: fixed paths, then the picture prefix,
    // then stream paths split into parts. Whatever matches nothing reaches the 404 at the end, so
    // each request is answered exactly once.
    void handle(const QHttpServerRequest& req, QHttpServerResponder&& responder) {
        const QString path = req.url().path();
        // One line per request, for the end-to-end tests to see what the player asked for.
        std::printf("REQUEST %s\n",
                    qPrintable(req.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority)));
        // Output to a pipe is buffered; without the flush a test reading it would see the line
        // late.
        std::fflush(stdout);
        const QUrlQuery query(req.url());
        if (path == u"/api/app/sync") return send(std::move(responder), portalSync(req));
        if (path == u"/player_api.php") return send(std::move(responder), playerApi(query));
        if (path == u"/get.php" || path == u"/demo.m3u") return send(std::move(responder), m3u());
        // Only the channels the M3U file lists, compressed, whereas "/xmltv.php" covers the whole
        // account and is plain.
        if (path == u"/guide.xml") return send(std::move(responder), xmltv(m3uChannels()));
        if (path == u"/xmltv.php") return send(std::move(responder), xmltvExport(query));
        // Dropping the five characters of "/img/" turns "/img/logo/12.png" into "logo/12.png", the
        // form DemoMedia::image() expects.
        if (path.startsWith(u"/img/")) return send(std::move(responder), image(path.mid(5)));
        // Catch-up plays the on-demand clip whatever programme or time is asked for, and so
        // supports seeking.
        if (path == u"/streaming/timeshift.php") return send(std::move(responder), media_.serveVod(req));
        // "/live/demo/orbanix/12.ts" gives four parts: kind, user, password and file. Empty parts
        // are dropped, so doubled slashes do not shift them.
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        if (parts.size() == 4 && parts[1] == QLatin1String(kUser) && parts[2] == QLatin1String(kPass)) {
            if (parts[0] == u"live") {
                // The part before the first dot is the id, so "12.ts" and "12.m3u8" both count as
                // 12. The test for > 0 matters because toInt() gives 0 for text that is no number,
                // which would match the "off" value.
                if (endLiveOnce_ > 0 && parts[3].section(u'.', 0, 0).toInt() == endLiveOnce_) {
                    // Cleared before the reply goes out, so the player's reconnect to the same
                    // channel gets the full clip.
                    endLiveOnce_ = 0;
                    std::printf("ENDING %s after %d s\n", qPrintable(path), kEndedLiveSeconds);
                    std::fflush(stdout);
                    return send(std::move(responder), media_.serveLiveEndingAfter(kEndedLiveSeconds));
                }
                return send(std::move(responder), media_.serveLive(req));
            }
            // The id is not checked against the catalog: each movie and episode plays the same
            // clip.
            if (parts[0] == u"movie" || parts[0] == u"series")
                return send(std::move(responder), media_.serveVod(req));
        }
        // The address form m3u() writes, with just the channel file after the prefix. These
        // streams do not trigger the early end, which is tied to the "/live/" form.
        if (parts.size() == 2 && parts[0] == u"m3u") return send(std::move(responder), media_.serveLive(req));
        return send(std::move(responder), QHttpServerResponse("text/plain", "not found",
                                                              QHttpServerResponse::StatusCode::NotFound));
    }

private:
    // Accepts only a POST whose JSON has a non-empty "mac" and "device_key"; another method gets
    // 405 and a bad body 400. The values themselves are not compared with anything.
    QHttpServerResponse portalSync(const QHttpServerRequest& req) {
        if (req.method() != QHttpServerRequest::Method::Post)
            return QHttpServerResponse(QHttpServerResponse::StatusCode::MethodNotAllowed);
        auto doc = json::Document::parse(req.body());
        // The parse result is tested first, as root() may be read only when there is a document.
        if (!doc || asString(doc->root()["mac"]).isEmpty() || asString(doc->root()["device_key"]).isEmpty())
            return QHttpServerResponse(QHttpServerResponse::StatusCode::BadRequest);
        json::Writer w;
        // The array is opened before the branch, so both outcomes have the same shape and each
        // must close the array and the object.
        w.beginObject().field("status", "ok").key("listas").beginArray();
        // The old count is compared, then raised. With a limit of 2, calls see 0 and 1 and get no
        // lists, and the third sees 2 and gets them. Rejected requests returned earlier and do not
        // count.
        if (syncs_++ < listsAfter_) {
            w.endArray().endObject();
            return jsonResponse(w);
        }
        w.beginObject()
            .field("tipo", "xtream")
            .field("nome", "Orbanix Demo TV")
            .field("host", base())
            .field("usuario", kUser)
            .field("senha", kPass)
            .endObject();
        w.beginObject()
            .field("tipo", "m3u")
            .field("nome", "Lista M3U de demonstração")
            .field("m3u_url", base() + QStringLiteral("/demo.m3u"))
            .endObject();
        w.endArray().endObject();
        return jsonResponse(w);
    }

    // A wrong login is still an HTTP 200 with "auth" set to 0, so the client has to read the body
    // to notice it. After the login, "action" picks the helper, and each one writes a single
    // complete JSON value.
    QHttpServerResponse playerApi(const QUrlQuery& q) {
        if (q.queryItemValue(u"username"_qs) != QLatin1String(kUser) ||
            q.queryItemValue(u"password"_qs) != QLatin1String(kPass)) {
            json::Writer w;
            w.beginObject().key("user_info").beginObject().field("auth", 0).endObject().endObject();
            return jsonResponse(w);
        }
        // No action means the account details; an action not listed below yields an empty array
        // rather than an error.
        const QString action = q.queryItemValue(u"action"_qs);
        json::Writer w;
        if (action.isEmpty())
            authInfo(w);
        else if (action == u"get_live_categories")
            categories(w, catalog_.liveCategories);
        else if (action == u"get_vod_categories")
            categories(w, catalog_.movieCategories);
        else if (action == u"get_series_categories")
            categories(w, catalog_.seriesCategories);
        else if (action == u"get_live_streams")
            liveStreams(w);
        else if (action == u"get_vod_streams")
            vodStreams(w);
        else if (action == u"get_series")
            seriesList(w);
        else if (action == u"get_vod_info")
            vodInfo(w, q.queryItemValue(u"vod_id"_qs).toInt());
        else if (action == u"get_series_info")
            seriesInfo(w, q.queryItemValue(u"series_id"_qs).toInt());
        else if (action == u"get_simple_data_table")
            guide(w, q.queryItemValue(u"stream_id"_qs).toInt());
        else
            w.beginArray().endArray();
        return jsonResponse(w);
    }

    void authInfo(json::Writer& w) {
        // One clock reading feeds the expiry and both server times, so they agree with each other.
        const QDateTime now = QDateTime::currentDateTime();
        w.beginObject().key("user_info").beginObject();
        w.field("username", kUser).field("password", kPass).field("message", "Bem-vindo à demonstração");
        w.field("auth", 1).field("status", "Active");
        // Counted from the request, so the account has five days left however long the server
        // runs. It goes out as a string, while "timestamp_now" is a number.
        w.field("exp_date", QString::number(now.addDays(5).toSecsSinceEpoch()));
        w.field("is_trial", "0").field("active_cons", "0").field("created_at", "1733011200");
        w.field("max_connections", "2");
        w.key("allowed_output_formats").beginArray().value("m3u8").value("ts").endArray();
        w.endObject();
        w.key("server_info").beginObject();
        // The port is the one really in use, since main() sets it after listening.
        w.field("url", "127.0.0.1").field("port", QString::number(port_)).field("https_port", "443");
        w.field("server_protocol", "http").field("timezone", "America/Sao_Paulo");
        w.field("timestamp_now", now.toSecsSinceEpoch()).field("time_now", dateText(now));
        w.endObject().endObject();
    }

    static void categories(json::Writer& w, const std::vector<DemoCategory>& list) {
        w.beginArray();
        for (const auto& c : list)
            w.beginObject()
                .field("category_id", c.id)
                .field("category_name", c.name)
                .field("parent_id", 0)
                .endObject();
        w.endArray();
    }

    void liveStreams(json::Writer& w) {
        w.beginArray();
        for (const auto& c : catalog_.channels) {
            // "epg_channel_id" has to match the channel ids in xmltv() and the tvg-id in m3u(), or
            // the guide would not find its channel. "added" moves an hour per channel number, so
            // number 2 gives 1733018400 and sorting by it follows the numbering. Category "7" is
            // the adult one, which the M3U list leaves out.
            w.beginObject()
                .field("num", c.num)
                .field("name", c.name)
                .field("stream_type", "live")
                .field("stream_id", c.id)
                .field("stream_icon", base() + QStringLiteral("/img/logo/%1.png").arg(c.id))
                .field("epg_channel_id", QStringLiteral("demo.%1").arg(c.id))
                .field("added", QString::number(1733011200 + c.num * 3600))
                .field("is_adult", c.categoryId == u"7" ? 1 : 0)
                .field("category_id", c.categoryId)
                .field("custom_sid", "")
                .field("tv_archive", c.archive ? 1 : 0)
                .field("direct_source", "")
                .field("tv_archive_duration", c.archive ? 3 : 0)
                .endObject();
        }
        w.endArray();
    }

    void vodStreams(json::Writer& w) {
        w.beginArray();
        // A running position in the list, separate from the id used to play or look up the movie.
        int num = 1;
        for (const auto& m : catalog_.movies) {
            // The rating goes out twice, as text with one decimal and halved for a five-point
            // scale: 8.4 gives "8.4" and 4.2.
            w.beginObject()
                .field("num", num++)
                .field("name", m.name)
                .field("stream_type", "movie")
                .field("stream_id", m.id)
                .field("stream_icon", base() + QStringLiteral("/img/poster/%1.png").arg(m.id))
                .field("rating", QString::number(m.rating, 'f', 1))
                .field("rating_5based", m.rating / 2)
                .field("added", QString::number(m.added))
                .field("is_adult", m.categoryId == u"16" ? 1 : 0)
                .field("category_id", m.categoryId)
                .field("container_extension", "mp4")
                .field("custom_sid", "")
                .field("direct_source", "")
                .endObject();
        }
        w.endArray();
    }

    void seriesList(json::Writer& w) {
        w.beginArray();
        int num = 1;
        for (const auto& s : catalog_.series) {
            // The cover uses the poster route with the series id, where DemoMedia::image() looks
            // for a movie first and a series second. The backdrop is an array even with one
            // picture.
            w.beginObject()
                .field("num", num++)
                .field("name", s.name)
                .field("series_id", s.id)
                .field("cover", base() + QStringLiteral("/img/poster/%1.png").arg(s.id))
                .field("plot", QStringLiteral("%1: uma série de %2.").arg(s.name, s.genre.toLower()))
                .field("cast", "Ana Prado, Bruno Reis, Carla Dias")
                .field("director", "Marcos Vale")
                .field("genre", s.genre)
                .field("releaseDate", QStringLiteral("%1-03-01").arg(s.year))
                .field("last_modified", QString::number(s.lastModified))
                .field("rating", QString::number(s.rating, 'f', 1))
                .field("rating_5based", s.rating / 2)
                .key("backdrop_path")
                .beginArray()
                .value(base() + QStringLiteral("/img/backdrop/%1.png").arg(s.id))
                .endArray()
                .field("youtube_trailer", "")
                .field("episode_run_time", "45")
                .field("category_id", s.categoryId)
                .endObject();
        }
        w.endArray();
    }

    void vodInfo(json::Writer& w, int id) {
        // Null for an id outside the catalog, answered with an empty array in place of the object,
        // so a client must check the type before reading "info".
        const DemoMovie* m = catalog_.movie(id);
        if (!m) {
            w.beginArray().endArray();
            return;
        }
        w.beginObject().key("info").beginObject();
        w.field("movie_image", base() + QStringLiteral("/img/poster/%1.png").arg(m->id));
        // Name and genre are filled in by one arg() call, so a percent sign and digit inside a
        // movie name are not taken for the next placeholder.
        w.field("plot", QStringLiteral("Em %1, uma história de %2 que atravessa gerações.")
                            .arg(m->name, m->genre.toLower()));
        w.field("cast", "Ana Prado, Bruno Reis, Carla Dias, Diego Lima");
        w.field("director", "Helena Souza");
        w.field("genre", m->genre);
        w.field("releasedate", QStringLiteral("%1-06-15").arg(m->year));
        w.field("duration_secs", m->minutes * 60);
        // Hours and minutes padded to two digits, seconds fixed at zero: 135 minutes gives
        // "02:15:00", beside 8100 in "duration_secs".
        w.field("duration", QStringLiteral("%1:%2:00")
                                .arg(m->minutes / 60, 2, 10, QChar(u'0'))
                                .arg(m->minutes % 60, 2, 10, QChar(u'0')));
        w.field("rating", QString::number(m->rating, 'f', 1));
        w.field("youtube_trailer", "");
        w.key("backdrop_path")
            .beginArray()
            .value(base() + QStringLiteral("/img/backdrop/%1.png").arg(m->id))
            .endArray();
        w.endObject();
        w.key("movie_data").beginObject();
        w.field("stream_id", m->id).field("name", m->name).field("added", QString::number(m->added));
        w.field("category_id", m->categoryId).field("container_extension", "mp4");
        w.endObject().endObject();
    }

    // Writes the details and then the episodes as an object keyed by season number, each holding
    // an array. Episodes must come grouped by season in the catalog, because a season that
    // returned later would write its key a second time.
    void seriesInfo(json::Writer& w, int id) {
        const DemoSeries* s = catalog_.findSeries(id);
        if (!s) {
            w.beginArray().endArray();
            return;
        }
        // Left empty; the seasons can be read from the keys of "episodes".
        w.beginObject().key("seasons").beginArray().endArray();
        w.key("info").beginObject();
        w.field("name", s->name).field("cover", base() + QStringLiteral("/img/poster/%1.png").arg(s->id));
        w.field("plot",
                QStringLiteral("%1: uma série de %2 em várias temporadas.").arg(s->name, s->genre.toLower()));
        w.field("cast", "Ana Prado, Bruno Reis, Carla Dias")
            .field("director", "Marcos Vale")
            .field("genre", s->genre);
        w.field("releaseDate", QStringLiteral("%1-03-01").arg(s->year))
            .field("rating", QString::number(s->rating, 'f', 1));
        w.field("episode_run_time", "45").field("youtube_trailer", "");
        w.key("backdrop_path")
            .beginArray()
            .value(base() + QStringLiteral("/img/backdrop/%1.png").arg(s->id))
            .endArray();
        w.endObject();
        w.key("episodes").beginObject();
        // -1 means no season array is open yet, so no real season may use that number.
        int season = -1;
        for (const auto& e : s->episodes) {
            if (e.season != season) {
                // For seasons 1, 1, 2 the first episode opens "1", the second joins it, and the
                // third closes it and opens "2".
                if (season != -1) w.endArray();
                season = e.season;
                w.key(QString::number(season).toStdString()).beginArray();
            }
            w.beginObject()
                .field("id", QString::number(e.id))
                .field("episode_num", e.number)
                .field("title", e.title)
                .field("container_extension", "mp4")
                .field("season", e.season);
            w.key("info").beginObject();
            w.field("plot", QStringLiteral("Episódio %1 da temporada %2 de %3.")
                                .arg(e.number)
                                .arg(e.season)
                                .arg(s->name));
            // The same 45 minutes as "episode_run_time", in seconds and as clock text.
            w.field("duration_secs", 2700).field("duration", "00:45:00");
            // An episode id works here because the backdrop route draws a card for each positive
            // id without a catalog lookup.
            w.field("movie_image", base() + QStringLiteral("/img/backdrop/%1.png").arg(e.id));
            w.field("rating", QString::number(s->rating, 'f', 1));
            w.endObject().endObject();
        }
        // Closes the last season. With no episodes nothing was opened, and "episodes" stays an
        // empty object.
        if (season != -1) w.endArray();
        w.endObject().endObject();
    }

    // The guide of one channel, for players that ask channel by channel. An unknown id gives an
    // empty "epg_listings", not an error.
    void guide(json::Writer& w, int streamId) {
        w.beginObject().key("epg_listings").beginArray();
        if (const DemoChannel* c = catalog_.channel(streamId)) {
            int n = 0;
            // The same moment selects the programmes and decides "now_playing", so the two cannot
            // disagree across a programme change.
            const QDateTime now = QDateTime::currentDateTime();
            for (const auto& p : catalog_.guide(*c, now)) {
                // Ids are the channel id times 1000 plus the position, so the third entry of
                // channel 12 is 12002; they stay unique while a channel has at most 1000 entries.
                // Title and description are Base64, times are given as text and as Unix seconds.
                // The end is exclusive, so at a change of programme only the new one is playing.
                w.beginObject()
                    .field("id", QString::number(streamId * 1000 + n++))
                    .field("epg_id", QStringLiteral("demo.%1").arg(streamId))
                    .field("title", b64(p.title))
                    .field("lang", "pt")
                    .field("start", dateText(p.start))
                    .field("end", dateText(p.end))
                    .field("description", b64(p.description))
                    .field("channel_id", QStringLiteral("demo.%1").arg(streamId))
                    .field("start_timestamp", QString::number(p.start.toSecsSinceEpoch()))
                    .field("stop_timestamp", QString::number(p.end.toSecsSinceEpoch()))
                    .field("now_playing", p.start <= now && now < p.end ? 1 : 0)
                    .field("has_archive", p.archived ? 1 : 0)
                    .endObject();
            }
        }
        w.endArray().endObject();
    }

    // The channels of the M3U list: twenty, adult ones left out.
    QList<const DemoChannel*> m3uChannels() const {
        // These point into the catalog's own vector, so they hold only while its channels are not
        // added to or removed. The filter and the limit must match those in m3u(), or listed
        // channels would lack a guide.
        QList<const DemoChannel*> out;
        for (const auto& c : catalog_.channels) {
            if (c.categoryId == u"7") continue;
            out.append(&c);
            if (out.size() >= 20) break;
        }
        return out;
    }

    // Channel names and programme texts may hold "&" or "<", which would break the XML if written
    // as they are.
    static QByteArray xmlEscaped(const QString& s) { return s.toHtmlEscaped().toUtf8(); }

    // The account's whole guide, as the player API's XMLTV export: every channel, plain XML.
    QHttpServerResponse xmltvExport(const QUrlQuery& q) {
        // The same login test as in playerApi(), but a failure here is a real HTTP 401, as the
        // reply is XML and has no "auth" field.
        if (q.queryItemValue(u"username"_qs) != QLatin1String(kUser) ||
            q.queryItemValue(u"password"_qs) != QLatin1String(kPass))
            return QHttpServerResponse(QHttpServerResponse::StatusCode::Unauthorized);
        // Comes after the login test, so the 403 is seen only with the right account and a wrong
        // one still gets 401.
        if (refuseXmltv_) return QHttpServerResponse(QHttpServerResponse::StatusCode::Forbidden);
        QList<const DemoChannel*> all;
        for (const auto& c : catalog_.channels)
            all.append(&c);
        return xmltv(all, false);
    }

    // The guide of these channels in XMLTV, gzip-compressed as most guide hosts serve it unless `gzip` is
    // false.
    QHttpServerResponse xmltv(const QList<const DemoChannel*>& channels, bool gzip = true) {
        // Read once, so all channels cover the same stretch of time even if building the text
        // takes a while.
        const QDateTime now = QDateTime::currentDateTime();
        // Converted to UTC to match the fixed "+0000": 20:00 in a zone three hours behind UTC is
        // written as 230000.
        const auto stamp = [](const QDateTime& t) {
            return t.toUTC().toString(u"yyyyMMddHHmmss"_qs).toLatin1() + " +0000";
        };
        QByteArray out =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"orbanix-demo\">\n";
        // XMLTV wants all channel elements ahead of the programmes, hence two passes over the
        // list.
        for (const DemoChannel* c : channels)
            out += "<channel id=\"demo." + QByteArray::number(c->id) + "\"><display-name>" +
                   xmlEscaped(c->name) + "</display-name></channel>\n";
        for (const DemoChannel* c : channels)
            for (const auto& p : catalog_.guide(*c, now))
                out += "<programme start=\"" + stamp(p.start) + "\" stop=\"" + stamp(p.end) +
                       "\" channel=\"demo." + QByteArray::number(c->id) + "\"><title lang=\"pt\">" +
                       xmlEscaped(p.title) + "</title><desc lang=\"pt\">" + xmlEscaped(p.description) +
                       "</desc></programme>\n";
        out += "</tv>\n";
        if (!gzip) return QHttpServerResponse("application/xml", out);
        // The gzip data is the file itself, with no Content-Encoding header set here, so the
        // player has to unpack it.
        return QHttpServerResponse("application/gzip", LocalStore::gzipCompress(out));
    }

    QHttpServerResponse m3u() {
        // The header names the guide address, so a player given just this list can find the
        // programmes too.
        QByteArray out = "#EXTM3U x-tvg-url=\"" + base().toUtf8() + "/guide.xml\"\n";
        int i = 0;
        for (const auto& c : catalog_.channels) {
            if (c.categoryId == u"7") continue;
            // A lambda called on the spot, so that leaving the search early yields the name; a
            // channel whose category is not listed gets an empty group.
            const QString group = [&] {
                for (const auto& cat : catalog_.liveCategories)
                    if (cat.id == c.categoryId) return cat.name;
                return QString();
            }();
            // The first arg() fills both places of %1 with the id, and the second fills %2 to %4
            // together, so a percent sign in a name is left alone.
            out += QStringLiteral("#EXTINF:-1 tvg-id=\"demo.%1\" tvg-name=\"%2\" "
                                  "tvg-logo=\"%3/img/logo/%1.png\" group-title=\"%4\",%2\n")
                       .arg(c.id)
                       .arg(c.name, base(), group)
                       .toUtf8();
            // Must keep the two-part form that handle() recognises for M3U streams.
            out += QStringLiteral("%1/m3u/%2.ts\n").arg(base()).arg(c.id).toUtf8();
            // Counted after writing and after the adult channels are skipped, so up to twenty
            // entries are really written, as in m3uChannels().
            if (++i >= 20) break;
        }
        return QHttpServerResponse("audio/x-mpegurl", out);
    }

    QHttpServerResponse image(const QString& name) {
        const QByteArray png = media_.image(name, catalog_);
        // Empty bytes cover both a malformed name and an id the catalog does not know; either
        // becomes a 404.
        if (png.isEmpty()) return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        QHttpServerResponse r("image/png", png);
        // One day. A name stands for the same picture throughout a run, so the player may keep it.
        r.setHeader("Cache-Control", "max-age=86400");
        return r;
    }

    DemoCatalog catalog_;
    // Borrowed, not owned: the media object must outlive this one, which main() ensures by
    // creating it first.
    DemoMedia& media_;
    quint16 port_;
    int listsAfter_ = 0;
    // Counts valid portal syncs since the start; it is not reset, so the lists stay available once
    // they have appeared.
    int syncs_ = 0;
    // Channel id still waiting for its early end; 0 means none, or already used.
    int endLiveOnce_ = 0;
    bool refuseXmltv_ = false;
};

} // namespace

// The order matters: options, clips, listening, port, then the event loop. Either failure on the
// way prints a message to stderr and returns 1, before any PORT line appears.
int main(int argc, char** argv) {
    // Posters are drawn with QPainter, which needs fonts but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"port"_qs, u"Port on 127.0.0.1 (0 picks one)."_qs, u"port"_qs, u"0"_qs});
    parser.addOption({u"media"_qs, u"Folder for the generated clips."_qs, u"dir"_qs, u"demo-media"_qs});
    parser.addOption(
        {u"lists-after"_qs, u"Answer the first N portal syncs without lists."_qs, u"n"_qs, u"0"_qs});
    parser.addOption({u"end-live-once"_qs,
                      u"End the first connection to this live channel's stream after a few seconds."_qs,
                      u"stream-id"_qs, u"0"_qs});
    parser.addOption({u"refuse-xmltv"_qs, u"Refuse the account's XMLTV export (xmltv.php)."_qs});
    parser.addHelpOption();
    parser.process(app);

    // The clips are ready before the server listens, so a player cannot connect and get an empty
    // stream. A first start may take noticeably longer, as ffmpeg runs here.
    DemoMedia media(parser.value(u"media"_qs));
    if (!media.prepare()) {
        std::fputs("orbanix-demo-server: could not make the demo clips with ffmpeg\n", stderr);
        return 1;
    }
    QHttpServer server;
    // Port 0 is a placeholder until listen() has reported the real one.
    DemoServer demo(media, 0);
    // Text that is no number becomes 0 in this and the next setting, which leaves the feature off.
    demo.setListsAfter(parser.value(u"lists-after"_qs).toInt());
    demo.setEndLiveOnce(parser.value(u"end-live-once"_qs).toInt());
    demo.setRefuseXmltv(parser.isSet(u"refuse-xmltv"_qs));
    // No routes are registered on the server, so each request counts as missing and lands in
    // handle(), the single place where paths are decided.
    server.setMissingHandler([&demo](const QHttpServerRequest& req, QHttpServerResponder&& responder) {
        demo.handle(req, std::move(responder));
    });
    // With port 0 the system picks a free one and listen() returns it; a return value of 0 means
    // it failed.
    const quint16 port = server.listen(QHostAddress::LocalHost, quint16(parser.value(u"port"_qs).toUInt()));
    if (!port) {
        std::fputs("orbanix-demo-server: could not listen\n", stderr);
        return 1;
    }
    // Requests are handled only once exec() runs the event loop, so none can see the placeholder
    // port in its links.
    demo.setPort(port);
    std::printf("PORT=%u\n", unsigned(port));
    // A launcher waiting on a pipe for the port would otherwise hang, as the buffered line might
    // not leave the process.
    std::fflush(stdout);
    return app.exec();
}
