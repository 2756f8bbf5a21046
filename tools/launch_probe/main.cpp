// orbanix-launch-probe: the player's start-up, timed. A measuring tool beside the player, never shipped.
//
//   orbanix-launch-probe prepare HOME CACHE
//       Makes HOME a user's home whose configuration holds one Xtream playlist, active and synced just now
//       (updates by hand only, so the start opens its cache and downloads nothing), with CACHE (a
//       catalogo.json.gz, e.g. written by `orbanix-probe store`) as its cached catalog.
//   orbanix-launch-probe run HOME [--without-read-ahead] [--skip-intro]
//       Starts the player on HOME exactly as the program does (same window, same start-up, same QML) and
//       prints one JSON object once the home screen's rows hold the catalog's content and a frame showing
//       them was swapped: the time since main began, the time the catalog took to open, and the longest
//       the UI thread went without running its event loop from the open's start to that frame. Then it
//       shows each other section once, a second apart, and reports for each the longest the UI thread
//       went without its event loop after it was asked for, with the part of that the thread itself ran.
//       Then it ends at once: tearing the catalog down is no part of a launch. With --without-read-ahead
//       the active playlist's catalog is not read while the window is made, only when it opens (to
//       measure what the read ahead gains). With --skip-intro the intro is ended as soon as its first frame
//       shows, as a person who presses a key at once.
//
// Run it on a display with OpenGL, e.g. under Xvfb, as a fresh process per measurement.

#include "app/app_root.h"
#include "blocs/catalog_cubit.h"
#include "home_controller.h"
#include "orbanix_app.h"
#include "player/mpv_library.h"
#include "repositories/catalog_read_ahead.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "shared/json.h"
#include "startup.h"
#include "support/await_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace orbanix;

namespace {

// The probe's own stand-in for a user's home: data, configuration and keys all under HOME.
void useHome(const QString& home) {
    const QDir dir(home);
    dir.mkpath(u"data"_qs);
    dir.mkpath(u"config"_qs);
    qputenv("HOME", QFile::encodeName(dir.absolutePath()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.absoluteFilePath(u"data"_qs)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.absoluteFilePath(u"config"_qs)));
}

double cpuMs(clockid_t which) {
    timespec t{};
    clock_gettime(which, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// From the kernel's start of this process (its exec) to now: what loading and linking the program's
// libraries took before main. Coarse: the start is kept in clock ticks (usually 10 ms).
double sinceExecMs() {
    QFile stat(u"/proc/self/stat"_qs);
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may itself hold spaces: state is field 3, starttime field 22.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20) return -1;
    const double startS = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startS) * 1e3;
}

double threadCpuMs() {
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

void setUpApplication() {
    QCoreApplication::setOrganizationName(u"Orbanix"_qs);
    QCoreApplication::setApplicationName(u"Orbanix Player"_qs);
}

int prepare(const QString& home, const QString& cache) {
    useHome(home);
    int argc = 1;
    char name[] = "orbanix-launch-probe";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    setUpApplication();
    LocalStore& store = LocalStore::init();
    AppServices services(store, PortalOptions{});
    await(services.load());
    Playlist p;
    p.kind = PlaylistKind::xtream;
    p.host = u"http://127.0.0.1:9"_qs; // nothing listens: a refresh would fail at once
    p.username = u"launch"_qs;
    p.password = u"launch"_qs;
    p.name = u"Lista grande"_qs;
    p.createdAt = QDateTime::currentDateTime();
    p.lastSyncAt = QDateTime::currentDateTime();
    p.id = Playlist::deriveId(p.kind, {.host = p.host, .username = p.username});
    if (!services.config.byId(p.id)) await(services.config.addPlaylist(p));
    await(services.config.setActivePlaylist(p.id));
    const auto manual = [](const AppSettings& s) {
        return s.copyWith({.autoUpdate = AutoUpdatePolicy::manual});
    };
    await(services.config.updateSettings(manual));
    const QString target = store.playlistDir(p.id) + u"/catalogo.json.gz"_qs;
    QDir().mkpath(store.playlistDir(p.id));
    QFile::remove(target);
    if (!QFile::copy(cache, target)) {
        std::fprintf(stderr, "cannot copy %s to %s\n", qPrintable(cache), qPrintable(target));
        return 1;
    }
    std::printf("{\"playlist\":\"%s\",\"cache\":\"%s\"}\n", qPrintable(p.id), qPrintable(target));
    return 0;
}

struct RunOptions {
    bool readAhead = true;
    // Ends the intro with the first frame that shows it, as a person who presses a key at once.
    bool skipIntro = false;
};

int run(const QString& home, RunOptions options, double execToMain, QElapsedTimer sinceMain) {
    useHome(home);
    // What main.cpp does, in its order.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    int argc = 1;
    char name[] = "orbanix-launch-probe";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    setUpApplication();
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(u"Material"_qs);
    ui::registerQmlTypes();
    std::shared_ptr<CatalogReadAhead> ahead;
    if (options.readAhead) ahead = CatalogReadAhead::start(LocalStore::defaultRootPath());
    QQuickView view;
    ui::prepareWindow(view);
    view.show();

    ui::Application application;
    bool started = false;
    auto startUp = [&]() -> QCoro::Task<void> {
        co_await ui::startApplication(application, PortalOptions{}, ahead);
        started = ui::showRoot(view, *application.root);
        if (!started) QGuiApplication::exit(2);
        QTimer::singleShot(kMediaEnginePreloadAfter, [] { preloadMediaEngine(); });
    };

    // The UI thread's heartbeat, from the open's start to the frame.
    QElapsedTimer clock;
    clock.start();
    double openStart = -1, openReady = -1, last = 0, longest = 0, longestFrom = -1;
    // Every block longer than a frame: where it began and how long it lasted.
    constexpr double kFrameMs = 16.0;
    struct Block {
        double from, ms, cpuMs;
    };
    std::vector<Block> blocks;
    double lastCpu = 0;
    double frameAt = -1;
    struct SectionShow {
        int section;
        double longestMs = 0, longestCpuMs = 0;
    };
    std::vector<SectionShow> shows;
    constexpr int kSectionCount = 6; // overview, channels, movies, series, search, settings
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QPointer<ui::HomeController> home_;
    QPointer<QObject> sections_;
    constexpr int kLoaderReady = 1; // QQuickLoader::Ready
    std::atomic<int> phase{0};      // 1: rows hold content, 2: a sync after that, 3: its frame swapped
    double rowsAt = -1;
    double cpuAtFrame = -1; // the processor time all threads had used by then
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double at = double(clock.nsecsElapsed()) / 1e6;
        if (openStart >= 0 && frameAt < 0 && at - last > longest) {
            longest = at - last;
            longestFrom = last;
        }
        const double cpu = threadCpuMs();
        // Beside each block, how much of it the thread itself ran: on two cores with a software renderer,
        // part of a gap can be other threads holding both processors.
        if (!shows.empty()) {
            SectionShow& show = shows.back();
            if (at - last > show.longestMs) {
                show.longestMs = at - last;
                show.longestCpuMs = cpu - lastCpu;
            }
        } else if (openStart >= 0 && at - last > kFrameMs) {
            blocks.push_back({last, at - last, cpu - lastCpu});
        }
        lastCpu = cpu;
        last = at;
        if (phase.load() != 0 || !started || !view.rootObject()) return;
        if (!home_) home_ = view.rootObject()->findChild<ui::HomeController*>(u"homeController"_qs);
        // The sections are made a slice per frame once the catalog is ready: the rows count once they exist.
        if (!sections_ && home_) sections_ = view.rootObject()->findChild<QObject*>(u"homeSections"_qs);
        if (home_ && sections_ && home_->body() == ui::HomeController::Body::Ready &&
            sections_->property("status").toInt() == kLoaderReady && home_->latestMovies()->rowCount() > 0) {
            rowsAt = at;
            phase = 1;
            view.update();
        }
    });
    heartbeat.start();
    // The scene graph is synchronised with the GUI thread blocked, so a sync after the rows had content
    // shows them; the swap of that frame stops the clock.
    QObject::connect(
        &view, &QQuickWindow::afterSynchronizing, &view,
        [&] {
            int expected = 1;
            phase.compare_exchange_strong(expected, 2);
        },
        Qt::DirectConnection);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            int expected = 2;
            if (!phase.compare_exchange_strong(expected, 3)) return;
            frameAt = double(clock.nsecsElapsed()) / 1e6;
            cpuAtFrame = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
            QMetaObject::invokeMethod(
                &app,
                [&] {
                    for (int section = 1; section < kSectionCount; ++section)
                        QTimer::singleShot(1000 * section, &app, [&, section] {
                            shows.push_back({section});
                            view.rootObject()
                                ->findChild<QObject*>(u"homeScreen"_qs)
                                ->setProperty("selectedSection", section);
                        });
                    QTimer::singleShot(1000 * kSectionCount, &app, [] { QGuiApplication::exit(0); });
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);

    // Where the start-up's time goes before the open: the root and its QML made, then the first frame
    // swapped that shows them (the window may swap an empty frame before).
    double rootShownAt = -1;
    std::atomic<bool> rootShown{false};
    std::atomic<double> firstFrameAt{-1};
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            if (!rootShown.load()) return;
            double none = -1;
            if (!firstFrameAt.compare_exchange_strong(none, double(clock.nsecsElapsed()) / 1e6)) return;
            if (options.skipIntro)
                QMetaObject::invokeMethod(
                    &app,
                    [&] {
                        if (auto* intro = view.rootObject()->findChild<QObject*>(u"introTimeline"_qs))
                            QMetaObject::invokeMethod(intro, "finish");
                    },
                    Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    auto timedStartUp = [&]() -> QCoro::Task<void> {
        co_await startUp();
        rootShownAt = double(clock.nsecsElapsed()) / 1e6;
        rootShown = true;
    };
    QCoro::Task<void> starting = timedStartUp();
    // The catalog opens once the root exists; follow its state from then on.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!application.root) return;
        watch.stop();
        // The root may have begun the open already.
        if (application.root->catalog().state().status == CatalogStatus::loading) {
            openStart = double(clock.nsecsElapsed()) / 1e6;
            last = openStart;
            lastCpu = threadCpuMs();
        }
        QObject::connect(&application.root->catalog(), &CatalogCubit::stateChanged, [&] {
            const CatalogStatus s = application.root->catalog().state().status;
            const double at = double(clock.nsecsElapsed()) / 1e6;
            if (s == CatalogStatus::loading && openStart < 0) {
                openStart = at;
                last = at;
                lastCpu = threadCpuMs();
            }
            if (s == CatalogStatus::ready && openReady < 0) openReady = at;
        });
    });
    watch.start();
    QTimer::singleShot(60000, [] { QGuiApplication::exit(3); });
    const int code = app.exec();
    if (code != 0) {
        std::fprintf(stderr, "the home rows did not show (%d)\n", code);
        std::_Exit(code);
    }
    const double mainToClock = double(sinceMain.nsecsElapsed()) / 1e6 - double(clock.nsecsElapsed()) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    json::Writer w;
    w.beginObject()
        .field("home_rows_ms", mainToClock + frameAt)
        .field("cpu_ms_at_home_rows", cpuAtFrame)
        .field("exec_to_main_ms", execToMain)
        .field("root_shown_ms", mainToClock + rootShownAt)
        .field("first_frame_ms", mainToClock + firstFrameAt.load())
        .field("rows_ready_ms", mainToClock + rowsAt)
        .field("open_start_ms", mainToClock + openStart)
        .field("open_ms", openReady - openStart)
        .field("ui_longest_block_ms", longest)
        .field("ui_longest_block_from_ms", mainToClock + longestFrom)
        .field("open_ready_ms", mainToClock + openReady);
    w.key("blocks_over_16_ms").beginArray();
    for (const Block& b : blocks)
        w.beginArray().value(mainToClock + b.from).value(b.ms).value(b.cpuMs).endArray();
    w.endArray();
    w.key("sections_first_shown").beginArray();
    for (const SectionShow& show : shows)
        w.beginObject()
            .field("section", show.section)
            .field("ui_longest_block_ms", show.longestMs)
            .field("ui_longest_block_cpu_ms", show.longestCpuMs)
            .endObject();
    w.endArray()
        .field("live", int64_t(application.root->catalog().state().catalog->channels.size()))
        .field("movies", int64_t(application.root->catalog().state().catalog->movies.size()))
        .field("peak_rss_mb", double(usage.ru_maxrss) / 1024.0);
    w.endObject();
    std::printf("%s\n", w.str().c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    const double execToMain = sinceExecMs();
    if (argc == 4 && QByteArray(argv[1]) == "prepare")
        return prepare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc >= 3 && QByteArray(argv[1]) == "run") {
        RunOptions options;
        bool known = true;
        for (int i = 3; i < argc; ++i) {
            const QByteArray option(argv[i]);
            if (option == "--without-read-ahead")
                options.readAhead = false;
            else if (option == "--skip-intro")
                options.skipIntro = true;
            else
                known = false;
        }
        if (known) return run(QString::fromLocal8Bit(argv[2]), options, execToMain, sinceMain);
    }
    std::fputs(
        "usage: orbanix-launch-probe prepare HOME CACHE | run HOME [--without-read-ahead] [--skip-intro]\n",
        stderr);
    return 2;
}
