// orbanix-probe xtream DIR: builds the catalog a sync would build from saved player-API answers, one file
// per action (DIR/get_live_categories.json ... DIR/get_series.json; a missing file is an empty list).
// orbanix-probe cache DIR OUT: the same catalog written to OUT/catalogo.json.gz and read back.
// orbanix-probe store DIR DATA ID...: the same catalog written as the cache of playlists ID... under the data
// folder DATA (DATA/listas/ID/catalogo.json.gz), for the two commands below.
// orbanix-probe open DATA ID: opens playlist ID's cached catalog the way the player opens it.
// orbanix-probe zap DATA NAME ID...: the look-ups of a zap to channel NAME on another playlist with ID...
// beside it (the same channel in the others, and their guide), the first and the second time; with
// --prepared, after the indexes were made as the player makes them once a catalog is open.
// orbanix-probe cubit DATA ID: opens the cached catalog through the state holder the screens follow, and
// tells how long this (the UI) thread was blocked at most meanwhile.
// Each prints its figures with the process's minor page faults and peak resident memory so far.

#include "probe_command.h"

#include "blocs/catalog_cubit.h"
#include "models/catalog_query.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "repositories/m3u_parser.h"
#include "repositories/secret_box.h"
#include "repositories/sources/xtream_source.h"
#include "repositories/xtream_client.h"
#include "shared/json.h"
#include "shared/json_utils.h"
#include "support/await_task.h"

#include <QNetworkAccessManager>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>

#include <exception>
#include <optional>
#include <sys/resource.h>

namespace orbanix::probe {

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    return 1;
}

// The message the program would show for a failure.
QString messageOf(const std::exception& e) {
    if (const auto* x = dynamic_cast<const XtreamException*>(&e)) return x->message();
    return QString::fromUtf8(e.what());
}

// One saved answer, converted as the client converts what the provider sends; nothing when absent.
template <typename Convert> auto readAnswer(const QDir& dir, const char* action, Convert convert) {
    using Result = decltype(convert(QByteArray(), QByteArray()));
    QFile file(dir.filePath(QString::fromLatin1(action) + u".json"_qs));
    if (!file.exists()) return Result();
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    return convert(file.readAll(), "application/json");
}

Catalog buildFrom(const QString& path) {
    const QDir dir(path);
    if (!QFileInfo(path).isDir()) throw std::runtime_error(("not a folder: " + path).toStdString());
    XtreamLists lists;
    lists.liveCategories = readAnswer(dir, "get_live_categories", &XtreamClient::categoriesFromBody);
    lists.channels = readAnswer(dir, "get_live_streams", &XtreamClient::channelsFromBody);
    lists.movieCategories = readAnswer(dir, "get_vod_categories", &XtreamClient::categoriesFromBody);
    lists.movies = readAnswer(dir, "get_vod_streams", &XtreamClient::moviesFromBody);
    lists.seriesCategories = readAnswer(dir, "get_series_categories", &XtreamClient::categoriesFromBody);
    lists.series = readAnswer(dir, "get_series", &XtreamClient::seriesFromBody);
    return XtreamSource::buildCatalog(std::move(lists), QDateTime::currentDateTime());
}

// Minor page faults and peak resident memory of this process so far.
void addProcessFigures(json::Writer& w) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    w.field("minor_faults", int64_t(usage.ru_minflt)).field("peak_rss_mb", double(usage.ru_maxrss) / 1024.0);
}

double msSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e6;
}

int probeXtream(const QStringList& args) {
    if (args.size() != 1) return fail(u"usage: orbanix-probe xtream DIR"_qs);
    try {
        QElapsedTimer clock;
        clock.start();
        const Catalog c = buildFrom(args[0]);
        const double ms = msSince(clock);
        json::Writer w;
        w.beginObject()
            .field("live", int64_t(c.channels.size()))
            .field("movies", int64_t(c.movies.size()))
            .field("series", int64_t(c.series.size()))
            .field("live_categories", int64_t(c.liveCategories.size()))
            .field("movie_categories", int64_t(c.movieCategories.size()))
            .field("series_categories", int64_t(c.seriesCategories.size()))
            .field("ms", ms);
        addProcessFigures(w);
        w.endObject();
        std::printf("%s\n", w.str().c_str());
        return 0;
    } catch (const std::exception& e) {
        return fail(messageOf(e));
    }
}

int probeCache(const QStringList& args) {
    if (args.size() != 2) return fail(u"usage: orbanix-probe cache DIR OUT"_qs);
    try {
        const Catalog built = buildFrom(args[0]);
        if (!QDir().mkpath(args[1])) throw std::runtime_error(("cannot create " + args[1]).toStdString());
        const LocalStore store(args[1]);
        const QString name = u"catalogo.json.gz"_qs;

        QElapsedTimer clock;
        clock.start();
        await(store.writeJson(name, CatalogCache::encodeCatalog(built), true));
        const double writeMs = msSince(clock);

        clock.restart();
        std::optional<json::Document> doc = await(store.readJson(name, true));
        if (!doc) throw std::runtime_error("the cache file did not read back");
        const Catalog read = Catalog::fromJson(doc->root());
        const double readMs = msSince(clock);

        // Category counts are not stored.
        Catalog expected = built;
        for (auto* list : {&expected.liveCategories, &expected.movieCategories, &expected.seriesCategories})
            for (ContentCategory& category : *list)
                category = category.copyWith({.count = 0});

        json::Writer w;
        w.beginObject()
            .field("bytes", int64_t(QFileInfo(QDir(args[1]).filePath(name)).size()))
            .field("write_ms", writeMs)
            .field("read_ms", readMs)
            .field("equal", read == expected);
        addProcessFigures(w);
        w.endObject();
        std::printf("%s\n", w.str().c_str());
        return 0;
    } catch (const std::exception& e) {
        return fail(messageOf(e));
    }
}

// The parts of the player a catalog look-up needs; the provider is never asked anything but guides, which
// no server answers here.
struct Repository {
    explicit Repository(const QString& data)
        : store(data) {}
    LocalStore store;
    QNetworkAccessManager network;
    XtreamClient xtream{&network};
    M3uParser m3u{&network};
    CatalogRepository repo{store, xtream, m3u};
};

Playlist playlistNamed(const QString& id) {
    Playlist p;
    p.id = id;
    p.name = id;
    p.kind = PlaylistKind::xtream;
    // A port nothing listens on: guide requests fail at once.
    p.host = u"http://127.0.0.1:9"_qs;
    p.username = u"probe"_qs;
    p.password = u"probe"_qs;
    return p;
}

int probeStore(const QStringList& args) {
    if (args.size() < 3) return fail(u"usage: orbanix-probe store DIR DATA ID..."_qs);
    try {
        const QByteArray json = CatalogCache::encodeCatalog(buildFrom(args[0]));
        const LocalStore store(args[1]);
        for (const QString& id : args.mid(2))
            await(store.writeCatalog(id, json));
        return 0;
    } catch (const std::exception& e) {
        return fail(messageOf(e));
    }
}

int probeOpen(const QStringList& args) {
    if (args.size() != 2) return fail(u"usage: orbanix-probe open DATA ID"_qs);
    Repository r(args[0]);
    // Made by the first open after the catalog file changed; every later open reads it instead of the file.
    const bool formPresent = QFileInfo::exists(r.store.playlistDir(args[1]) + u"/catalogo.bin"_qs);
    QElapsedTimer clock;
    clock.start();
    const std::shared_ptr<const Catalog> c = await(r.repo.cache().readCatalog(args[1]));
    const double ms = msSince(clock);
    if (!c) return fail(u"no cached catalog for "_qs + args[1]);
    // What the screens' queries derive from it, built once the catalog is read; twice, for the warm figure.
    // The names (for a typed filter and the name sorts) follow once the catalog shows: timed on their own.
    clock.restart();
    auto index = std::make_unique<IndexedCatalog>(c);
    const double indexMs = msSince(clock);
    clock.restart();
    index->prepareNames();
    const double namesMs = msSince(clock);
    index.reset();
    clock.restart();
    index = std::make_unique<IndexedCatalog>(c);
    const double indexWarmMs = msSince(clock);
    json::Writer w;
    w.beginObject()
        .field("live", int64_t(c->channels.size()))
        .field("movies", int64_t(c->movies.size()))
        .field("series", int64_t(c->series.size()))
        .field("ms", ms)
        .field("records_form", formPresent)
        .field("index_ms", indexMs)
        .field("index_warm_ms", indexWarmMs)
        .field("names_ms", namesMs);
    addProcessFigures(w);
    w.endObject();
    std::printf("%s\n", w.str().c_str());
    return 0;
}

int probeZap(const QStringList& args) {
    QStringList rest = args;
    // --prepared: the indexes are made first, as the player makes them once a catalog is open.
    const bool prepared = rest.removeAll(u"--prepared"_qs) > 0;
    if (rest.size() < 3) return fail(u"usage: orbanix-probe zap DATA NAME ID... [--prepared]"_qs);
    Repository r(rest[0]);
    QList<Playlist> playlists{playlistNamed(u"open"_qs)};
    for (const QString& id : rest.mid(2))
        playlists.append(playlistNamed(id));
    const Channel channel{.streamId = u"zap"_qs, .name = rest[1]};
    json::Writer w;
    w.beginObject();
    if (prepared) {
        QElapsedTimer clock;
        clock.start();
        await(r.repo.index().prepareChannelIndexes(playlists));
        w.field("prepare_ms", msSince(clock));
    }
    for (const char* round : {"first", "second"}) {
        QElapsedTimer clock;
        clock.start();
        const QList<AlternativeSource> found =
            await(r.repo.index().alternativesFor(channel, u"open"_qs, playlists));
        const double alternativesMs = msSince(clock);
        clock.restart();
        const ChannelGuide guide = await(r.repo.guides().guideAnywhere(playlists, channel, std::nullopt));
        const double guideMs = msSince(clock);
        w.key(round)
            .beginObject()
            .field("alternatives", int64_t(found.size()))
            .field("alternatives_ms", alternativesMs)
            .field("guide_entries", int64_t(guide.entries.size()))
            .field("guide_anywhere_ms", guideMs)
            .endObject();
    }
    addProcessFigures(w);
    w.endObject();
    std::printf("%s\n", w.str().c_str());
    return 0;
}

// How long this thread goes without running its event loop, by a timer that asks to fire every millisecond:
// the longest gap between two firings is the longest the thread was blocked.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double at = msSince(clock_);
            longest_ = std::max(longest_, at - last_);
            last_ = at;
        });
        clock_.start();
        timer_.start();
    }
    double longestMs() const { return std::max(longest_, msSince(clock_) - last_); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double longest_ = 0;
};

int probeCubit(const QStringList& args) {
    if (args.size() != 2) return fail(u"usage: orbanix-probe cubit DATA ID"_qs);
    Repository r(args[0]);
    // Not loaded: the playlist is taken as given, as for a configuration that names it.
    ConfigRepository config(r.store, SecretBox::instance());
    CatalogCubit cubit(r.repo, config);
    Playlist playlist = playlistNamed(args[1]);
    playlist.lastSyncAt = QDateTime::currentDateTime();
    QElapsedTimer clock;
    clock.start();
    const Heartbeat heartbeat;
    await(cubit.open(playlist, AutoUpdatePolicy::manual));
    const double ms = msSince(clock);
    const double longest = heartbeat.longestMs();
    const CatalogState& s = cubit.state();
    if (s.status != CatalogStatus::ready) return fail(s.error.value_or(u"not opened"_qs));
    json::Writer w;
    w.beginObject()
        .field("live", int64_t(s.catalog->channels.size()))
        .field("movies", int64_t(s.catalog->movies.size()))
        .field("series", int64_t(s.catalog->series.size()))
        .field("ms", ms)
        .field("ui_longest_block_ms", longest);
    addProcessFigures(w);
    w.endObject();
    std::printf("%s\n", w.str().c_str());
    return 0;
}

const Registration cubit("cubit", "DATA ID", probeCubit);
const Registration xtream("xtream", "DIR", probeXtream);
const Registration store("store", "DIR DATA ID...", probeStore);
const Registration open("open", "DATA ID", probeOpen);
const Registration zap("zap", "DATA NAME ID... [--prepared]", probeZap);
const Registration cache("cache", "DIR OUT", probeCache);

} // namespace

} // namespace orbanix::probe
