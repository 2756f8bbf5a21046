// Opening a movie's page and a series' page over the largest generated catalog (60,000 channels, 150,000
// movies, 30,000 series) cached in a temporary data folder, in the application's own window rendered with
// OpenGL: from the navigator's push to the first frame on screen that shows the page's title laid out.
// "Cold" is the first page of that kind the process opens (its QML is compiled then, unless the idle
// warm-up already did it); "warm" opens other titles one after another and reports their median. Details
// and posters come from a local provider. A frame lasts 16 ms; the page should be there within 100 ms.
// Needs an X server: xvfb-run -a -s "-screen 0 1360x840x24" build/bench/bench_detail_page

#include "support/app_under_test.h"

#include "support/provider_server.h"
#include "support/screen_test.h"

#include "app/navigator.h"
#include "blocs/catalog_cubit.h"
#include "repositories/catalog_repository.h"
#include "repositories/sources/xtream_source.h"
#include "repositories/xtream_client.h"
#include "screen_driver.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPainter>
#include <QQuickItem>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace orbanix;
using Clock = std::chrono::steady_clock;

namespace {

// A poster the size providers send (600 × 900), as JPEG, the same for every address.
QByteArray posterBytes() {
    static const QByteArray bytes = [] {
        QImage image(QSize(600, 900), QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 600, 900);
        g.setColorAt(0, QColor(0x2e, 0x7d, 0x32));
        g.setColorAt(1, QColor(0x1a, 0x23, 0x7e));
        p.fillRect(image.rect(), g);
        p.end();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return out;
    }();
    return bytes;
}

Catalog largestCatalog(const QString& host) {
    const test::XtreamListAnswers a = test::generateXtreamLists(test::kSizeL);
    const QByteArray type = "application/json";
    const QByteArray images = host.toUtf8().replace("/", "\\/") + "\\/img";
    XtreamLists lists;
    lists.liveCategories = XtreamClient::categoriesFromBody(a.liveCategories, type);
    lists.channels = XtreamClient::channelsFromBody(a.liveStreams, type);
    lists.movieCategories = XtreamClient::categoriesFromBody(a.vodCategories, type);
    lists.movies = XtreamClient::moviesFromBody(
        QByteArray(a.vodStreams).replace("https:\\/\\/image.tmdb.invalid", images), type);
    lists.seriesCategories = XtreamClient::categoriesFromBody(a.seriesCategories, type);
    lists.series = XtreamClient::seriesFromBody(
        QByteArray(a.series).replace("https:\\/\\/image.tmdb.invalid", images), type);
    return XtreamSource::buildCatalog(std::move(lists), QDateTime::currentDateTime());
}

// The application with the catalog open on its home screen, made once for the whole run.
class Scene {
public:
    // Made on first use; main() drops it before the application object goes.
    static Scene& get() {
        if (!instance) instance.reset(new Scene);
        return *instance;
    }
    static inline std::unique_ptr<Scene> instance;

    bool ready() const { return ready_; }
    ui::OrbanixApp& app() { return under_->facade; }
    QQuickView& view() { return driver_.view(); }
    QQuickItem* pages() const { return pages_; }
    const Catalog& catalog() const { return *catalog_; }
    // How many pages of a kind opened so far.
    int opened(PageKind kind) const { return opened_[int(kind)]; }
    void countOpen(PageKind kind) { ++opened_[int(kind)]; }

private:
    Scene()
        : driver_(QDir::temp().filePath(QStringLiteral("orbanix-bench-shots"))) {
        if (!fixture_.start()) return;
        test::ProviderServer& provider = fixture_.provider();
        const QByteArray images = provider.host().toUtf8().replace("/", "\\/") + "\\/img";
        provider.setHandler([images](const test::RecordedRequest& r) -> std::optional<test::ProviderReply> {
            if (r.path.startsWith(u"/img/"_qs)) return test::ProviderReply::text(posterBytes(), "image/jpeg");
            if (r.action() == u"get_vod_info"_qs)
                return test::ProviderReply::json(test::generateVodInfo(r.param(u"vod_id"_qs))
                                                     .replace("https:\\/\\/image.tmdb.invalid", images));
            if (r.action() == u"get_series_info"_qs)
                return test::ProviderReply::json(test::generateSeriesInfo(r.param(u"series_id"_qs), 4, 12)
                                                     .replace("https:\\/\\/image.tmdb.invalid", images));
            return std::nullopt;
        });
        const Playlist playlist = test::providerPlaylist(provider.host(), u"Grande"_qs);
        catalog_ = std::make_shared<const Catalog>(largestCatalog(provider.host()));
        test::installPlaylist(fixture_.services(), playlist, *catalog_);

        under_ = test::makeApp(fixture_, AppStrings(QCoro::waitFor(AppStrings::load(u"pt"_qs))));
        if (!driver_.load(under_->root, false)) {
            std::fprintf(stderr, "%s\n", qPrintable(driver_.error()));
            return;
        }
        driver_.finishIntro();
        if (!screens::ScreenDriver::waitFor([this] { return driver_.home() != nullptr; }, 30000)) return;
        QCoro::waitFor(under_->facade.catalog().open(playlist, AutoUpdatePolicy::manual));
        if (under_->facade.catalog().state().catalog == nullptr) return;
        pages_ = view().rootObject()->findChild<QQuickItem*>(u"pageStack"_qs);
        // The home screen as a user meets it: its rows built and drawn, the app idle.
        screens::ScreenDriver::settle(3000);
        ready_ = pages_ != nullptr;
    }

    test::RootFixture fixture_{{.provider = true}};
    std::shared_ptr<const Catalog> catalog_;
    std::unique_ptr<test::AppUnderTest> under_;
    screens::ScreenDriver driver_;
    QQuickItem* pages_ = nullptr;
    int opened_[kPageKindCount] = {};
    bool ready_ = false;
};

// The item named `name` in the visual tree under `root` (a page's items are not its QObject children).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Pushes `request` and returns the milliseconds until the first frame swapped that shows the item named
// `titleName` laid out (visible, sized, inside the window); negative when it never came. Then closes
// the page and lets the window settle.
//
// The page's state is read on the UI thread once per frame, after the frame's polish (afterAnimating);
// the render thread takes that state at its next synchronisation, so the swap that follows it is the
// first to show the page.
double openAndClose(Scene& scene, PageRequest request, const QString& titleName) {
    QQuickView& view = scene.view();
    enum Stage { waiting, laidOut, synced, shown };
    // Shared with the render thread's handlers, which may outlive this call by a frame.
    struct Progress {
        std::atomic<int> stage{waiting};
        std::atomic<Clock::rep> shownAt{0};
    };
    const auto progress = std::make_shared<Progress>();
    QPointer<QQuickItem> title;

    const auto isLaidOut = [&] {
        if (!title) title = findItem(scene.pages(), titleName);
        if (!title || !title->isVisible() || title->width() <= 0 || title->height() <= 0) return false;
        const qreal y = title->mapToScene(QPointF(0, 0)).y();
        return y >= 0 && y < view.height();
    };
    const QMetaObject::Connection animated = QObject::connect(&view, &QQuickWindow::afterAnimating, [&] {
        if (progress->stage.load() == waiting && isLaidOut()) progress->stage.store(laidOut);
    });
    const QMetaObject::Connection syncing = QObject::connect(
        &view, &QQuickWindow::beforeSynchronizing, &view,
        [progress] {
            int expected = laidOut;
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
            // Wakes the UI thread, which may be waiting for events.
            QMetaObject::invokeMethod(
                &view, [] {}, Qt::QueuedConnection);
        },
        Qt::DirectConnection);

    const PageKind kind = kindOf(request);
    const Clock::time_point start = Clock::now();
    scene.app().navigator().push(std::move(request));
    QDeadlineTimer deadline(10000);
    QTimer wake;
    wake.start(100);
    while (progress->stage.load() != shown && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QObject::disconnect(animated);
    QObject::disconnect(syncing);
    QObject::disconnect(swapped);
    scene.countOpen(kind);

    const double ms = progress->stage.load() == shown
                          ? std::chrono::duration<double, std::milli>(
                                Clock::duration(progress->shownAt.load()) - start.time_since_epoch())
                                .count()
                          : -1;
    scene.app().navigator().closeAll();
    // The details arriving, the poster decoding and the page going away, before the next one comes.
    screens::ScreenDriver::settle(250);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Titles spread over the whole catalog, a different one each time.
const Movie& movieAt(const Scene& scene, int i) {
    const auto& movies = scene.catalog().movies;
    return movies[(qsizetype(i) * 7919 + 1234) % movies.size()];
}
const Series& seriesAt(const Scene& scene, int i) {
    const auto& series = scene.catalog().series;
    return series[(qsizetype(i) * 7919 + 321) % series.size()];
}

template <typename MakeRequest>
void measure(benchmark::State& st, PageKind kind, const QString& titleName, bool cold, MakeRequest make) {
    Scene& scene = Scene::get();
    if (!scene.ready()) {
        st.SkipWithError("the application did not start");
        return;
    }
    if (cold && scene.opened(kind) > 0) {
        st.SkipWithError("a page of this kind was already opened in this process; run the cold case first");
        return;
    }
    // A warm run starts warm even when filtered down to itself.
    if (!cold && scene.opened(kind) == 0) openAndClose(scene, make(scene, -1), titleName);
    std::vector<double> samples;
    int i = 0;
    for (auto _ : st) {
        const double ms = openAndClose(scene, make(scene, i++), titleName);
        if (ms < 0) {
            st.SkipWithError("the page's title never reached the screen");
            return;
        }
        st.SetIterationTime(ms / 1000);
        samples.push_back(ms);
    }
    st.counters["median_ms"] = median(samples);
    st.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
}

void BM_MovieDetailCold(benchmark::State& st) {
    measure(st, PageKind::movieDetail, u"movieDetailTitle"_qs, true,
            [](const Scene& s, int i) -> PageRequest { return MovieDetailPage{movieAt(s, i)}; });
}
void BM_MovieDetailWarm(benchmark::State& st) {
    measure(st, PageKind::movieDetail, u"movieDetailTitle"_qs, false,
            [](const Scene& s, int i) -> PageRequest { return MovieDetailPage{movieAt(s, i + 100)}; });
}
void BM_SeriesDetailCold(benchmark::State& st) {
    measure(st, PageKind::seriesDetail, u"seriesDetailTitle"_qs, true,
            [](const Scene& s, int i) -> PageRequest { return SeriesDetailPage{seriesAt(s, i)}; });
}
void BM_SeriesDetailWarm(benchmark::State& st) {
    measure(st, PageKind::seriesDetail, u"seriesDetailTitle"_qs, false,
            [](const Scene& s, int i) -> PageRequest { return SeriesDetailPage{seriesAt(s, i + 100)}; });
}

} // namespace

// Cold cases first: they measure the first open of the process.
BENCHMARK(BM_MovieDetailCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesDetailCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieDetailWarm)->Iterations(25)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesDetailWarm)->Iterations(25)->UseManualTime()->Unit(benchmark::kMillisecond);

// The window needs a GUI application with OpenGL chosen before it exists, as the player starts.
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
