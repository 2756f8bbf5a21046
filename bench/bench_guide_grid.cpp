// The TV guide grid over the largest generated catalog (60,000 channels), 2,000 of which have a guide of
// three days, in the application's own window rendered with OpenGL:
// - GridShownCold: from choosing the section on the rail to the first frame that shows the grid's rows
//   (its QML compiled then), and `programmes_ms` to the first frame with programme cells (here asked one
//   channel at a time from a local Xtream provider for the rows on screen);
// - PageDown / DayAhead: a screen of rows (Page Down) or a day of time (the grid scrolled 24 hours) at a
//   time, each until its frame is on screen; `longest_block_ms` is the longest the UI thread went without
//   running its event loop (a timer asking to fire every millisecond, as the launch probe measures);
// - Memory (headless): the same guide as one XMLTV file read from disk, cold, and the grid's own data over
//   the 60,000 rows beside the guide's kept programmes (`ratio` = both / the programmes).
// A frame lasts 16 ms; the grid should be there within 100 ms.
// Needs an X server: xvfb-run -a -s "-screen 0 1360x840x24" build/bench/bench_guide_grid

#include "support/app_under_test.h"

#include "support/provider_server.h"
#include "support/screen_test.h"

#include "blocs/catalog_cubit.h"
#include "guide_grid_controller.h"
#include "repositories/catalog_repository.h"
#include "repositories/sources/xtream_source.h"
#include "repositories/xmltv_guide.h"
#include "repositories/xtream_client.h"
#include "root_gate_controller.h"
#include "screen_driver.h"

#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace orbanix;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kGuideChannels = 2000;
constexpr int kGuideDays = 3;

// The 60,000 channels of the largest generated catalog, as an M3U list would hold them: the 2,000 lowest
// numbers name a guide channel ("g<stream id>"), the others none.
Catalog largestChannels() {
    const test::XtreamListAnswers a = test::generateXtreamLists(test::kSizeL);
    const QByteArray type = "application/json";
    XtreamLists lists;
    lists.liveCategories = XtreamClient::categoriesFromBody(a.liveCategories, type);
    lists.channels = XtreamClient::channelsFromBody(a.liveStreams, type);
    Catalog c = XtreamSource::buildCatalog(std::move(lists), QDateTime::currentDateTime());
    std::vector<int> byNumber(size_t(c.channels.size()));
    for (int i = 0; i < int(byNumber.size()); ++i)
        byNumber[size_t(i)] = i;
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [&](int x, int y) { return c.channels[x].num < c.channels[y].num; });
    for (int i = 0; i < int(byNumber.size()); ++i) {
        Channel& ch = c.channels[byNumber[size_t(i)]];
        ch.epgChannelId = i < kGuideChannels ? OptionalText(u"g"_qs + ch.streamId) : OptionalText();
        ch.tvArchive = false;
        ch.tvArchiveDuration = 0;
    }
    return c;
}

const char* const kTitles[] = {"Jornal da Manhã",       "Futebol ao Vivo: Campeonato Estadual",
                               "Documentário: Oceanos", "Cinema em Casa",
                               "Revista da Semana",     "Desenhos Animados"};
const char kDescription[] =
    "Reportagens, entrevistas e os destaques do dia, com a participação de convidados e a previsão do tempo.";

// Calls `f(start, stop, title)` for the programmes of guide channel `n`: 30 to 90 minutes each, from 12
// hours back to three days on.
template <typename F> void forEachProgramme(int n, F f) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 to = now + qint64(kGuideDays) * 86400;
    int i = n;
    for (qint64 t = now - 12 * 3600 - now % 1800; t < to; ++i) {
        const qint64 length = 1800 * (1 + i % 3);
        f(t, t + length, kTitles[i % 6]);
        t += length;
    }
}

// The provider's answer for one channel's guide (Xtream's texts are base64).
QByteArray channelGuideJson(int streamId) {
    QByteArray out = R"({"epg_listings":[)";
    bool first = true;
    const QByteArray about = QByteArray(kDescription).toBase64();
    forEachProgramme(streamId, [&](qint64 start, qint64 stop, const char* title) {
        out += (first ? "{" : ",{") + QByteArray(R"("title":")") + QByteArray(title).toBase64() +
               R"(","description":")" + about + R"(","start_timestamp":)" + QByteArray::number(start) +
               R"(,"stop_timestamp":)" + QByteArray::number(stop) + "}";
        first = false;
    });
    return out + "]}";
}

// An XMLTV guide of those channels: programmes of 30 to 90 minutes from 12 hours back to three days on,
// with titles and descriptions of the usual lengths.
QByteArray guideFile(const Catalog& c) {
    const auto at = [](qint64 t) {
        return QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(u"yyyyMMddHHmmss"_qs).toLatin1() + " +0000";
    };
    QByteArray out;
    out.reserve(160 << 20);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n";
    for (const Channel& ch : c.channels) {
        if (!ch.epgChannelId) continue;
        const QByteArray id = ch.epgChannelId->toUtf8();
        out += "<channel id=\"" + id + "\"><display-name>" + ch.name.toHtmlEscaped().toUtf8() +
               "</display-name></channel>\n";
        forEachProgramme(ch.streamId.toInt(), [&](qint64 start, qint64 stop, const char* title) {
            out += "<programme start=\"" + at(start) + "\" stop=\"" + at(stop) + "\" channel=\"" + id +
                   "\"><title lang=\"pt\">" + title + "</title><desc lang=\"pt\">" + kDescription +
                   "</desc></programme>\n";
        });
    }
    return out + "</tv>\n";
}

void report(const char* problem) {
    std::fprintf(stderr, "%s\n", problem);
}

// The application with the list open on its home screen and the guide on disk, made once for the run.
class Scene {
public:
    static Scene& get() {
        if (!instance) instance.reset(new Scene);
        return *instance;
    }
    static inline std::unique_ptr<Scene> instance;

    bool ready() const { return ready_; }
    ui::OrbanixApp& app() { return under_->facade; }
    QQuickView& view() { return driver_.view(); }
    QObject* home() { return driver_.home(); }
    bool shownOnce = false;

private:
    Scene()
        : driver_(QDir::temp().filePath(QStringLiteral("orbanix-bench-shots"))) {
        make();
    }

    // Leaves `ready_` false, saying why, when a step fails.
    void make() {
        if (!fixture_.start()) return report("no provider or data folder");
        test::ProviderServer& provider = fixture_.provider();
        const Catalog catalog = largestChannels();
        // Each guide channel's programmes, as the provider answers for one channel.
        QHash<QString, QString> guideIds;
        for (const Channel& ch : catalog.channels)
            if (ch.epgChannelId) guideIds.insert(ch.streamId, *ch.epgChannelId);
        provider.setHandler([guideIds](
                                 const test::RecordedRequest& r) -> std::optional<test::ProviderReply> {
            if (r.action() != u"get_simple_data_table"_qs) return std::nullopt;
            const QString id = r.param(u"stream_id"_qs);
            return test::ProviderReply::json(guideIds.contains(id) ? channelGuideJson(id.toInt())
                                                                   : QByteArray(R"({"epg_listings":[]})"));
        });
        const Playlist playlist = test::providerPlaylist(provider.host(), u"Grande"_qs);
        test::installPlaylist(fixture_.services(), playlist, catalog);
        under_ = test::makeApp(fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"pt"_qs))));
        if (!driver_.load(under_->root, true)) return report(qPrintable(driver_.error()));
        driver_.finishIntro();
        if (!screens::ScreenDriver::waitFor([this] { return driver_.home() != nullptr; }, 30000))
            return report("no home screen");
        QCoro::waitFor(under_->facade.catalog().open(playlist, AutoUpdatePolicy::manual));
        if (under_->facade.catalog().state().status != CatalogStatus::ready)
            return report("the catalog did not open");
        screens::ScreenDriver::settle(3000);
        ready_ = true;
    }

    test::RootFixture fixture_{{.provider = true}};
    std::unique_ptr<test::AppUnderTest> under_;
    screens::ScreenDriver driver_;
    bool ready_ = false;
};

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Processor time the calling thread has used.
qint64 uiThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The longest gap between turns of the UI thread's event loop while it lives: a timer asks to fire every
// millisecond and each firing notes how long it has been since the last, and how much of that time the
// thread itself ran (on two cores shared with other work, part of a gap is the thread waiting for one).
class BlockWatch {
public:
    BlockWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
        clock_.start();
        lastCpu_ = threadCpu();
        timer_.start();
    }
    // Counts up to now too: a block still under way at the end.
    double longestMs() {
        note();
        return double(longest_) / 1e6;
    }
    // What the thread ran during that longest gap, and the most it ran in any gap.
    double longestRanMs() const { return double(longestRan_) / 1e6; }
    double mostRanMs() const { return double(mostRan_) / 1e6; }

private:
    static qint64 threadCpu() { return uiThreadCpu(); }
    void note() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = threadCpu();
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestRan_ = cpu - lastCpu_;
        }
        mostRan_ = std::max(mostRan_, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestRan_ = 0;
    qint64 mostRan_ = 0;
};

// Runs the event loop until `done` holds for a frame that was then swapped; milliseconds from `start` to
// that swap, negative when it never came.
template <typename Done> double untilShown(QQuickView& view, Clock::time_point start, Done done) {
    enum Stage { waiting, ready, synced, shown };
    struct Progress {
        std::atomic<int> stage{waiting};
        std::atomic<Clock::rep> shownAt{0};
    };
    const auto progress = std::make_shared<Progress>();
    const QMetaObject::Connection animated = QObject::connect(&view, &QQuickWindow::afterAnimating, [&] {
        if (progress->stage.load() == waiting && done()) progress->stage.store(ready);
    });
    const QMetaObject::Connection syncing = QObject::connect(
        &view, &QQuickWindow::beforeSynchronizing, &view,
        [progress] {
            int expected = ready;
            progress->stage.compare_exchange_strong(expected, synced);
        },
        Qt::DirectConnection);
    const QMetaObject::Connection swapped = QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [progress, &view] {
            const Clock::rep now = Clock::now().time_since_epoch().count();
            int expected = synced;
            if (!progress->stage.compare_exchange_strong(expected, shown)) return;
            progress->shownAt.store(now);
            QMetaObject::invokeMethod(
                &view, [] {}, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    view.update();
    QDeadlineTimer deadline(20000);
    QTimer wake;
    wake.start(50);
    QObject::connect(&wake, &QTimer::timeout, &view, [&view] { view.update(); });
    while (progress->stage.load() != shown && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QObject::disconnect(animated);
    QObject::disconnect(syncing);
    QObject::disconnect(swapped);
    if (progress->stage.load() != shown) return -1;
    return std::chrono::duration<double, std::milli>(Clock::duration(progress->shownAt.load()) -
                                                     start.time_since_epoch())
        .count();
}

ui::GuideGridController* controllerOf(Scene& scene) {
    return test::shownSection<ui::GuideGridController>(scene.home(), u"guideGridController"_qs);
}

bool hasProgrammes(ui::GuideGridController* grid) {
    if (!grid) return false;
    const auto& cells = grid->cells()->cells();
    return std::any_of(cells.cbegin(), cells.cend(), [](const auto& c) { return c.index >= 0; });
}

// The grid on screen with its programmes, the keyboard in it, at now.
ui::GuideGridController* shownGrid(Scene& scene) {
    if (!scene.shownOnce) {
        scene.home()->setProperty("selectedSection", 6);
        scene.shownOnce = true;
    }
    ui::GuideGridController* grid = nullptr;
    screens::ScreenDriver::waitFor(
        [&] {
            grid = controllerOf(scene);
            return hasProgrammes(grid);
        },
        30000);
    if (QQuickItem* item = findItem(scene.view().contentItem(), u"guideGrid"_qs)) item->forceActiveFocus();
    return grid;
}

void BM_GridShownCold(benchmark::State& st) {
    Scene& scene = Scene::get();
    if (!scene.ready()) return st.SkipWithError("the application did not start");
    if (scene.shownOnce) return st.SkipWithError("the grid was shown already in this process; run it first");
    for (auto _ : st) {
        BlockWatch blocks;
        const qint64 cpuAtStart = uiThreadCpu();
        const Clock::time_point start = Clock::now();
        scene.home()->setProperty("selectedSection", 6);
        scene.shownOnce = true;
        const double rowsMs = untilShown(scene.view(), start, [&] {
            QQuickItem* grid = findItem(scene.view().contentItem(), u"guideGrid"_qs);
            return grid && grid->isVisible() && grid->width() > 0 && controllerOf(scene) &&
                   controllerOf(scene)->cells()->count() > 0;
        });
        const double rowsCpuMs = double(uiThreadCpu() - cpuAtStart) / 1e6;
        const double programmesMs =
            untilShown(scene.view(), start, [&] { return hasProgrammes(controllerOf(scene)); });
        if (rowsMs < 0 || programmesMs < 0) return st.SkipWithError("the grid never reached the screen");
        st.SetIterationTime(rowsMs / 1000);
        st.counters["rows_ms"] = rowsMs;
        // What the UI thread itself ran until that frame (the rest is the frames and the other threads).
        st.counters["rows_ui_cpu_ms"] = rowsCpuMs;
        st.counters["programmes_ms"] = programmesMs;
        st.counters["longest_block_ms"] = blocks.longestMs();
        st.counters["longest_block_ran_ms"] = blocks.longestRanMs();
        st.counters["most_ran_in_a_block_ms"] = blocks.mostRanMs();
    }
}

// One scroll per iteration, each until its frame is on screen.
template <typename Step> void scrolling(benchmark::State& st, Step step) {
    Scene& scene = Scene::get();
    if (!scene.ready()) return st.SkipWithError("the application did not start");
    ui::GuideGridController* grid = shownGrid(scene);
    if (!grid) return st.SkipWithError("the grid never showed its programmes");
    screens::ScreenDriver::settle(500);
    double longest = 0;
    double ran = 0;
    double total = 0;
    int n = 0;
    for (auto _ : st) {
        BlockWatch blocks;
        const Clock::time_point start = Clock::now();
        const QString before = grid->focusName() + QString::number(grid->cells()->count());
        step(scene, grid);
        const double ms = untilShown(scene.view(), start, [] { return true; });
        // The cells of the new place made, drawn, and the loop idle again for a moment.
        screens::ScreenDriver::settle(60);
        if (ms < 0) return st.SkipWithError("no frame after the scroll");
        longest = std::max(longest, blocks.longestMs());
        ran = std::max(ran, blocks.mostRanMs());
        total += ms;
        ++n;
        st.SetIterationTime(ms / 1000);
        Q_UNUSED(before);
    }
    st.counters["longest_block_ms"] = longest;
    st.counters["most_ran_in_a_block_ms"] = ran;
    st.counters["mean_frame_ms"] = n ? total / n : 0;
    st.counters["cells"] = grid->cells()->count();
}

void BM_PageDown(benchmark::State& st) {
    scrolling(
        st, [](Scene& scene, ui::GuideGridController*) { QTest::keyClick(&scene.view(), Qt::Key_PageDown); });
}

void BM_DayAhead(benchmark::State& st) {
    scrolling(st, [](Scene& scene, ui::GuideGridController* grid) {
        QQuickItem* flick = findItem(scene.view().contentItem(), u"guideFlick"_qs);
        if (!flick) return;
        const double perSecond = 220.0 / grid->slotSeconds();
        const double most = flick->property("contentWidth").toDouble() - flick->width();
        double x = flick->property("contentX").toDouble() + 86400 * perSecond;
        if (x > most) x = 0;
        flick->setProperty("contentX", x);
    });
}

// Headless: the guide file read from disk as the list's source reads it (cold: the first read in the
// process), then the grid's data over the 60,000 listed channels with every row of the guide looked at.
void BM_Memory(benchmark::State& st) {
    const Catalog catalog = largestChannels();
    const QString path = QDir::temp().filePath(u"orbanix-bench-guide-grid.xml"_qs);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(guideFile(catalog)) < 0)
            return st.SkipWithError("could not write the guide");
    }
    const auto shared = std::make_shared<const Catalog>(catalog);
    const IndexedCatalog index(shared);
    for (auto _ : st) {
        QElapsedTimer read;
        read.start();
        const XmltvResult result = XmltvReader::readFile(
            path, XmltvOptions{.now = QDateTime::currentSecsSinceEpoch(), .language = u"pt"_qs});
        const double readMs = double(read.nsecsElapsed()) / 1e6;
        if (!result.guide) return st.SkipWithError("the guide could not be read");
        QElapsedTimer made;
        made.start();
        ui::GuideGridData data;
        data.setChannels(queryChannels(false, index, u"__all__"_qs, {}, ContentSort::number, {}));
        data.setWholeGuide(result.guide);
        int withGuide = 0;
        for (int row = 0; row < data.rowCount(); ++row)
            withGuide += data.count(row) > 0;
        const double madeMs = double(made.nsecsElapsed()) / 1e6;
        const double programmes = double(result.guide->memoryBytes());
        const double own = double(data.memoryBytes());
        st.counters["read_cold_ms"] = readMs;
        st.counters["rows_looked_up_ms"] = madeMs;
        st.counters["rows_with_guide"] = withGuide;
        st.counters["programmes"] = double(result.guide->stats().kept);
        st.counters["file_bytes"] = double(QFileInfo(path).size());
        st.counters["programme_bytes"] = programmes;
        st.counters["grid_bytes"] = own;
        st.counters["ratio"] = (programmes + own) / programmes;
    }
    QFile::remove(path);
}

} // namespace

BENCHMARK(BM_GridShownCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDown)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DayAhead)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    ui::registerQmlTypes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Scene::instance.reset();
    return 0;
}
