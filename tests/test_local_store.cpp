// The on-disk store: tolerant reads, atomic writes, gzip, folder housekeeping and names from outside data.

#include "repositories/local_store.h"
#include "shared/json_utils.h"
#include "shared/platform/prefault.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtConcurrent>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

using namespace orbanix;
using orbanix::test::TempHome;

namespace {

// Runs a task to its end and rethrows what it threw (QCoro::waitFor alone would wait forever on a throw).
template <typename T> T wait(QCoro::Task<T>&& task) {
    // The guarded coroutine gets a reference to this local. That holds because waitFor() below
    // does not return until the coroutine has finished, so error outlives every write to it.
    std::exception_ptr error;
    // The task comes in by value, so it is moved into the coroutine's own frame, and the lambda
    // captures nothing, so a resumed body depends on no closure. Returning optional<T> gives the
    // catch branch something to return without asking T for a default constructor.
    const auto guarded = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
            co_return std::nullopt;
        }
    };
    // waitFor() runs a nested event loop until the task is done, so results posted back from
    // worker threads still arrive while the test stands still here.
    std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
    // The error has to be looked at before the result: after a throw the optional is empty and the
    // dereference on the next line would be undefined.
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}
void wait(QCoro::Task<void>&& task) {
    // There is no std::optional<void>, so a void task is wrapped into one that returns a bool and
    // handed to the template above. A throw passes through the co_await and is rethrown there like
    // that of any other task.
    const auto asValue = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    wait(asValue(std::move(task)));
}

// Writes straight to disk, past the store, so a test can plant damaged content or files the store
// would refuse. The checks return from this helper only: when one fails the test is marked as
// failed, but its caller carries on.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Compresses with the system's gzip program, which gives the tests input that does not come from
// the store's own compressor.
QByteArray gzipWithTool(const QByteArray& plain) {
    QProcess p;
    p.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-6")});
    p.write(plain);
    // gzip reads its input until end of file. With the channel left open it would keep waiting and
    // waitForFinished() would run into its 60 second limit.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// Decodes a stored file without using the store, so a mistake shared by its compressor and
// decompressor cannot hide. On a failing exit code the tool's message is returned in place of the
// text, and the caller's comparison then prints the reason.
QByteArray gunzipWithTool(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    p.waitForFinished(60000);
    if (p.exitCode() != 0) return "gzip failed: " + p.readAllStandardError();
    return p.readAllStandardOutput();
}

// Catalog-like JSON of roughly `approxBytes`.
QByteArray catalogJson(int approxBytes) {
    // The output depends on the size alone, so a test can call this again with the same argument
    // to get the expected bytes instead of keeping them. Record 50, for example, has stream_id 50
    // * 7 + 3 = 353 and category_id "9", from 50 % 41.
    json::Writer w;
    w.beginObject().key("live").beginArray();
    int i = 0;
    // The length is checked before a record is added, so the text ends a little over approxBytes:
    // by at most the last record and the closing brackets.
    while (int(w.str().size()) < approxBytes) {
        w.beginObject()
            .field("num", i)
            .field("name", QStringLiteral("Canal %1 HD ção").arg(i))
            .field("stream_id", i * 7 + 3)
            .field("stream_icon", QStringLiteral("http://logo.example/%1.png").arg(i % 977))
            .field("category_id", QString::number(i % 41))
            .field("rating", 4.5)
            .endObject();
        ++i;
    }
    w.endArray().endObject();
    return w.toByteArray();
}

// Copies the characters into a QString of its own, so the result stays valid after the document is
// gone. The length is passed along because a string_view need not end in a null byte.
QString text(json::Ref v) {
    const std::string_view sv = v.stringView();
    return QString::fromUtf8(sv.data(), qsizetype(sv.size()));
}

// The content is a run of 'x', which is not JSON. It suits tests that look at names, sizes and
// presence and do not read the document back.
void createSized(const QString& path, int size) {
    writeRaw(path, QByteArray(size, 'x'));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row. The first two tests depend on that order, since they check the process-wide store
// before and after its first LocalStore::init(). The other tests use the store member, a separate
// object built anew for each row.
class TestLocalStore : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Declared after home so that it is also destroyed first if cleanup() does not get to run.
    std::unique_ptr<LocalStore> store;

    QString root() const { return store->rootPath(); }
    // With no argument this gives the folder itself, without a trailing slash.
    QString listas(const QString& rest = {}) const {
        return root() + u"/listas"_qs + (rest.isEmpty() ? u""_qs : u'/' + rest);
    }
    // Temporary files left anywhere under the root.
    QStringList temporaryFiles() const {
        // Hidden and System are asked for because the iterator would otherwise pass over dot files
        // and broken links. The second pattern also catches names with ".tmp." in the middle, so a
        // document such as notes.tmp.txt would be listed too.
        QStringList found;
        QDirIterator it(root(), {u"*.tmp"_qs, u"*.tmp.*"_qs}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

private slots:
    // Must run before anything calls init().
    void instanceBeforeInitFails() {
        // The fixture has already built a LocalStore by now, and instance() must still fail:
        // constructing a store does not register it as the shared one. The exact message is
        // compared, which is why the exception is caught by hand.
        try {
            LocalStore::instance();
            QFAIL("instance() before init() must fail");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     u"LocalStore.init() precisa rodar antes do primeiro acesso."_qs);
        }
    }

    void initCreatesRootUnderUserDataDirectory() {
        // This is the first LocalStore::init() of the process and it runs while h is in force, so
        // the root is compared with the data directory of h and not with that of home. The second
        // call must return the same object.
        TempHome h;
        LocalStore& s = LocalStore::init();
        QCOMPARE(s.rootPath(), h.dataHome() + u"/Orbanix/Orbanix Player"_qs);
        QVERIFY(QFileInfo(s.rootPath()).isDir());
        QCOMPARE(&LocalStore::instance(), &s);
        QCOMPARE(&LocalStore::init(), &s);
    }

    void init() {
        // The temporary home has to exist before defaultRootPath() is asked on the next line, or
        // the store would be built on a root outside it.
        home = std::make_unique<TempHome>();
        store = std::make_unique<LocalStore>(LocalStore::defaultRootPath());
    }
    void cleanup() {
        // The store goes before the home that holds its folder, the reverse of the order in
        // init().
        store.reset();
        home.reset();
    }

    void readGivesNothingForBadDocuments_data() {
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keptOnDisk");

        // The rows fall into two groups. Empty files and valid JSON that is not an object give
        // nothing but stay on disk. Content that cannot be decompressed or parsed gives nothing
        // and is deleted.
        const QByteArray object = R"({"a":1})";
        QByteArray flipped = LocalStore::gzipCompress(catalogJson(4000));
        // XOR with a non-zero mask is certain to change the byte, whatever it was. The middle of
        // the file lies in the compressed data, so the gzip header and trailer stay intact and the
        // damage shows only on decoding.
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
        const QByteArray whole = LocalStore::gzipCompress(object);

        QTest::newRow("plain empty file") << false << QByteArray() << true;
        QTest::newRow("gzip empty file") << true << QByteArray() << true;
        QTest::newRow("plain array") << false << QByteArray("[1,2]") << true;
        QTest::newRow("gzip array") << true << LocalStore::gzipCompress("[{\"a\":1}]") << true;
        QTest::newRow("plain string") << false << QByteArray("\"texto\"") << true;
        QTest::newRow("plain number") << false << QByteArray("42") << true;
        QTest::newRow("plain invalid json") << false << QByteArray(R"({"a":)") << false;
        QTest::newRow("plain invalid utf8") << false << QByteArray("{\"a\":\"\xff\xfe\"}") << false;
        QTest::newRow("plain trailing garbage") << false << QByteArray(R"({"a":1} x)") << false;
        QTest::newRow("gzip corrupted") << true << flipped << false;
        // A gzip file ends in 8 bytes, a 4-byte checksum and a 4-byte length. Cutting 5 takes the
        // length and one byte of the checksum, so the compressed data is complete and only the
        // trailer is short.
        QTest::newRow("gzip truncated") << true << whole.left(whole.size() - 5) << false;
        // Valid JSON is still damage in a compressed slot: the read does not fall back to taking
        // the bytes as plain text.
        QTest::newRow("gzip slot holding plain json") << true << object << false;
        QTest::newRow("gzip of invalid json") << true << LocalStore::gzipCompress("{nope") << false;
    }
    void readGivesNothingForBadDocuments() {
        QFETCH(bool, compressed);
        QFETCH(QByteArray, content);
        QFETCH(bool, keptOnDisk);
        const QString path = root() + u"/doc.json"_qs;
        writeRaw(path, content);

        // The read itself does the deleting, so the file's presence can only be checked after the
        // task has finished.
        QVERIFY(!wait(store->readJson(u"doc.json"_qs, compressed)));
        QCOMPARE(QFile::exists(path), keptOnDisk);
    }

    // A file that cannot be read now was not found damaged: it is kept for when it can be read again. As
    // root permissions stop nothing, so an I/O error is made with a link to memory that cannot be read.
    void unreadableDocumentsAreKept_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("no permission") << u"mode 000"_qs;
        QTest::newRow("read fails with an I/O error") << u"io error"_qs;
        QTest::newRow("a folder in its place") << u"folder"_qs;
    }
    void unreadableDocumentsAreKept() {
        QFETCH(QString, how);
        const QString path = listas(u"pl_a/catalogo.json.gz"_qs);
        const QByteArray good = LocalStore::gzipCompress(R"({"channels":[]})");
        if (how == u"mode 000") {
            writeRaw(path, good);
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        } else if (how == u"io error") {
            QVERIFY(QDir().mkpath(listas(u"pl_a"_qs)));
            // Reading this file starts at address 0 of the process, which is not mapped, so the
            // open succeeds and the read fails with an I/O error. That holds for root as well.
            QVERIFY(QFile::link(u"/proc/self/mem"_qs, path));
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        // Root is not bound by mode bits, so for that user the first row reads normally and the
        // expected results turn round. The other two rows fail for everyone.
        const bool readable = how == u"mode 000" && ::geteuid() == 0;
        QCOMPARE(bool(wait(store->readCatalog(u"pl_a"_qs))), readable);
        auto read = [](std::string_view) { return TextRead::read; };
        // The callback accepts any text, so the result depends on file access alone. It must be
        // unreadable and not notJson, the result that goes with deleting the file in the tests
        // further down.
        const TextRead result = wait(store->readCatalogText(u"pl_a"_qs, read));
        QCOMPARE(result, readable ? TextRead::read : TextRead::unreadable);
        // exists() follows a link to its target, so the link is also accepted for itself.
        QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Only plain files are read: a FIFO in a document's place (opening it would wait for a writer that never
    // comes) gives nothing at once and is left where it is.
    void fifosAreNeverOpened_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("catalog") << u"catalogo.json.gz"_qs;
        QTest::newRow("records form") << u"catalogo.bin"_qs;
    }
    void fifosAreNeverOpened() {
        QFETCH(QString, name);
        QVERIFY(QDir().mkpath(listas(u"pl_a"_qs)));
        // The records row gets a proper catalog beside the FIFO, so that a missing catalog cannot
        // be what makes the read give nothing.
        if (name != u"catalogo.json.gz")
            writeRaw(listas(u"pl_a/catalogo.json.gz"_qs), LocalStore::gzipCompress("{}"));
        const QString fifo = listas(u"pl_a/"_qs + name);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        bool formRead = false;
        const auto readForm = [&formRead](QByteArrayView, QByteArrayView) { return formRead = true; };
        const QString at = root();
        const bool isCatalog = name == u"catalogo.json.gz";
        // The read runs on another thread because a blocking open here would freeze the test with
        // no way out. The root and the flag are captured by value, but readForm refers to
        // formRead, so this function must not return before the future has finished.
        QFuture<bool> reading = QtConcurrent::run([at, readForm, isCatalog] {
            if (isCatalog)
                return LocalStore::readCatalogTextAt(at, u"pl_a"_qs, [](std::string_view) { return true; })
                    .has_value();
            return LocalStore::readCatalogRecordsAt(at, u"pl_a"_qs, readForm).has_value();
        });
        // On success this ends as soon as the read does; the 20 seconds are spent only when the
        // open hangs.
        const bool ended = QTest::qWaitFor([&] { return reading.isFinished(); }, 20'000);
        if (!ended) {
            // Let the blocked open go, so the test ends with its failure instead of hanging.
            QFile writer(fifo);
            // Opening the write end completes the reader's blocked open, and closing it gives the
            // reader end of file. The wait that follows keeps formRead alive until the worker is
            // done, since the check after it leaves the function at once.
            if (writer.open(QIODevice::WriteOnly)) writer.close();
            reading.waitForFinished();
        }
        QVERIFY(ended);
        QVERIFY(!reading.result());
        QVERIFY(!formRead);
        QVERIFY(QFileInfo(fifo).exists());
    }

    // The records form is read, not mapped: cut short under a reader, it neither faults nor hands out
    // bytes that are no longer there.
    void recordsFormCutShortWhileRead() {
        writeRaw(listas(u"pl_a/catalogo.json.gz"_qs), LocalStore::gzipCompress(catalogJson(2000)));
        const QString form = listas(u"pl_a/catalogo.bin"_qs);
        // The form is 1 MiB long, so it covers 256 pages of 4096 bytes and a read of one byte per
        // page touches them all.
        writeRaw(form, QByteArray(1 << 20, 'r'));
        qint64 sum = 0;
        const auto read = [&](QByteArrayView bytes, QByteArrayView) {
            QFile f(form);
            // The file is emptied from inside the callback, after the bytes were handed over. With
            // a mapping, the loop below would touch pages past the new end of the file and the
            // process would get SIGBUS.
            if (!f.resize(0)) return false;
            // Every byte handed over is still there to be read.
            for (qsizetype i = 0; i < bytes.size(); i += 4096)
                sum += bytes[i];
            return true;
        };
        QVERIFY(LocalStore::readCatalogRecordsAt(root(), u"pl_a"_qs, read));
        // One byte in 4096 is added up: 256 bytes of 'r', which is 114, make 29184. A lower sum
        // would mean a short view or bytes that turned to zero.
        QCOMPARE(sum, qint64('r') * ((1 << 20) / 4096));
        // Shows that the file really was cut, without which the sum would prove nothing.
        QCOMPARE(QFileInfo(form).size(), qint64(0));
    }

    void readConfigAndStateFallBackToEmptyObjects() {
        // No file has been written yet, so a missing configuration also reads as an empty object
        // and not as an error.
        QVERIFY(wait(store->readConfig()).root().isObject());
        QCOMPARE(wait(store->readConfig()).root().size(), size_t(0));
        // Broken JSON and an empty array lead to the same empty object for the caller but differ
        // on disk: the first is deleted here, the second, written to estado.json below, is kept
        // because it parses.
        writeRaw(root() + u"/config.json"_qs, "{broken");
        const json::Document config = wait(store->readConfig());
        QVERIFY(config.root().isObject());
        QCOMPARE(config.root().size(), size_t(0));
        QVERIFY(!QFile::exists(root() + u"/config.json"_qs));

        writeRaw(listas(u"pl_a/estado.json"_qs), "[]");
        const json::Document state = wait(store->readState(u"pl_a"_qs));
        QVERIFY(state.root().isObject());
        QCOMPARE(state.root().size(), size_t(0));
        QVERIFY(QFile::exists(listas(u"pl_a/estado.json"_qs)));
    }

    void documentsRoundTripAtTheirPaths() {
        // The text holds two-byte and four-byte UTF-8 characters, so a detour through another
        // encoding would show up in the byte comparisons below.
        const QByteArray doc = R"({"nome":"Sala ção 🎬","n":3})";
        wait(store->writeConfig(doc));
        wait(store->writeState(u"pl_a"_qs, doc));
        wait(store->writeCatalog(u"pl_a"_qs, doc));
        wait(store->writeMovieDetail(u"pl_a"_qs, u"movie_42"_qs, doc));
        wait(store->writeSeriesDetail(u"pl_a"_qs, u"77"_qs, doc));

        // Plain documents are the bytes as given; compressed ones are standard gzip of them.
        QCOMPARE(test::readFile(root() + u"/config.json"_qs), doc);
        QCOMPARE(test::readFile(listas(u"pl_a/estado.json"_qs)), doc);
        QCOMPARE(gunzipWithTool(listas(u"pl_a/catalogo.json.gz"_qs)), doc);
        QCOMPARE(gunzipWithTool(listas(u"pl_a/filmes/movie_42.json.gz"_qs)), doc);
        QCOMPARE(gunzipWithTool(listas(u"pl_a/series/77.json.gz"_qs)), doc);

        const auto name = [](const json::Document& d) { return text(d.root()["nome"]); };
        QCOMPARE(name(wait(store->readConfig())), u"Sala ção 🎬"_qs);
        QCOMPARE(name(wait(store->readState(u"pl_a"_qs))), u"Sala ção 🎬"_qs);
        QCOMPARE(name(*wait(store->readCatalog(u"pl_a"_qs))), u"Sala ção 🎬"_qs);
        QCOMPARE(name(*wait(store->readMovieDetail(u"pl_a"_qs, u"movie_42"_qs))), u"Sala ção 🎬"_qs);
        QCOMPARE(name(*wait(store->readSeriesDetail(u"pl_a"_qs, u"77"_qs))), u"Sala ção 🎬"_qs);
        // A detail that was not written gives nothing, even though its folder exists and holds
        // another one.
        QVERIFY(!wait(store->readSeriesDetail(u"pl_a"_qs, u"78"_qs)));

        // No temporary files are left behind.
        QCOMPARE(QDir(listas(u"pl_a"_qs)).entryList(QDir::Files),
                 QStringList({u"catalogo.json.gz"_qs, u"estado.json"_qs}));
    }

    void gzipRoundTripsLargeCatalogs_data() {
        QTest::addColumn<int>("megabytes");
        QTest::newRow("6 MB") << 6;
        // Large enough that its inflated text's pages are faulted in by a second thread.
        QTest::newRow("24 MB") << 24;
    }
    void gzipRoundTripsLargeCatalogs() {
        QFETCH(int, megabytes);
        const QByteArray big = catalogJson(megabytes * 1024 * 1024);
        wait(store->writeCatalog(u"pl_big"_qs, big));
        const QString path = listas(u"pl_big/catalogo.json.gz"_qs);
        // Guards against a file that is valid gzip but hardly compressed: these repetitive records
        // must shrink to less than a third.
        QVERIFY(QFileInfo(path).size() < big.size() / 3);
        QCOMPARE(gunzipWithTool(path), big);
        const auto doc = wait(store->readCatalog(u"pl_big"_qs));
        QVERIFY(doc);
        // Writing the parsed document out again gives the same bytes only because the input is
        // itself the compact output of the JSON writer. Spaces or another number format in
        // catalogJson() would break this comparison.
        QCOMPARE(doc->root().toJson(), big.toStdString());
    }

    // A buffer filled while its pages are faulted in beside holds exactly what was written, whichever of
    // the two threads reaches a page first.
    void prefaultingNeverTouchesTheContents() {
        // The second size is 33 MiB plus 123 bytes, so its last page is only partly inside the
        // buffer. A prefault that worked in whole pages without regard to the end would be wrong
        // there.
        for (const size_t size : {size_t(9) << 20, (size_t(33) << 20) + 123}) {
            // A plain new leaves the chars uninitialised. std::make_unique would fill them with
            // zeros, touching the pages before the two threads can race for them.
            std::unique_ptr<char[]> buffer(new char[size]);
            {
                // The inner block ends the prefault object before the content is checked and
                // before the buffer is freed.
                const PrefaultAside prefault(buffer.get(), size);
                // The term i >> 12 is the page number and makes pages differ. Without it they
                // would all be alike, since 4096 * 31 is a multiple of 256: bytes 0 and 4096 would
                // both be 0, while here they are 0 and 1.
                for (size_t i = 0; i < size; ++i)
                    buffer[i] = char(i * 31 + (i >> 12));
            }
            bool intact = true;
            for (size_t i = 0; i < size && intact; ++i)
                intact = buffer[i] == char(i * 31 + (i >> 12));
            QVERIFY2(intact, qPrintable(QString::number(size)));
        }
    }

    // The catalog text read for a reader that may be called off (the global search) inflates step by step:
    // the same text as the whole-buffer path, damaged files deleted the same way, and a called-off read
    // kept on disk without the reader ever running.
    void catalogTextThatMayBeCalledOff_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("calledOff");
        QTest::addColumn<int>("result"); // TextRead
        QTest::addColumn<bool>("keptOnDisk");
        // About 3 MiB, enough for the text to be inflated in more than one step.
        const QByteArray big = catalogJson(3 * 1024 * 1024);
        QByteArray flipped = LocalStore::gzipCompress(big);
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
        const QByteArray whole = LocalStore::gzipCompress(big);
        const int read = int(TextRead::read), notJson = int(TextRead::notJson);
        QTest::newRow("a catalog of several steps") << whole << false << read << true;
        QTest::newRow("what other tools write") << gzipWithTool(big) << false << read << true;
        // The cut at byte 1000000 falls in the middle of the JSON, so neither half parses alone.
        // The row passes only if the reader gets both members joined into one text.
        QTest::newRow("two members") << gzipWithTool(big.left(1000000)) + gzipWithTool(big.mid(1000000))
                                     << false << read << true;
        QTest::newRow("called off before it starts") << whole << true << int(TextRead::stopped) << true;
        QTest::newRow("corrupted") << flipped << false << notJson << false;
        QTest::newRow("truncated") << whole.left(whole.size() - 5) << false << notJson << false;
        QTest::newRow("plain text in the gzip slot") << big << false << notJson << false;
    }
    void catalogTextThatMayBeCalledOff() {
        QFETCH(QByteArray, content);
        QFETCH(bool, calledOff);
        QFETCH(int, result);
        QFETCH(bool, keptOnDisk);
        const QString path = listas(u"pl_a/catalogo.json.gz"_qs);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        writeRaw(path, content);
        // The flag and the captured text are held through shared pointers, so the task and its
        // callback keep them alive by themselves, whatever thread they run on. The flag is atomic
        // because it may be read on another thread than the one that sets it.
        auto stop = std::make_shared<std::atomic<bool>>(calledOff);
        auto seen = std::make_shared<std::optional<QByteArray>>();
        // The view is copied because it is only known to be valid during the call. The callback's
        // own verdict is part of the result: text that does not parse comes back as notJson.
        auto read = [seen](std::string_view text) {
            *seen = QByteArray(text.data(), qsizetype(text.size()));
            return json::Document::parse(text) ? TextRead::read : TextRead::notJson;
        };
        QCOMPARE(int(wait(store->readCatalogText(u"pl_a"_qs, read, stop))), result);
        QCOMPARE(QFile::exists(path), keptOnDisk);
        // The default "none" turns a callback that did not run into a plain mismatch instead of an
        // access to an empty optional.
        if (result == int(TextRead::read)) QCOMPARE(seen->value_or("none"), catalogJson(3 * 1024 * 1024));
        if (calledOff) QVERIFY(!seen->has_value());
    }

    void gunzipReadsWhatOtherToolsWrite() {
        const QByteArray plain = catalogJson(300000);
        QCOMPARE(LocalStore::gzipDecompress(gzipWithTool(plain)).value_or("none"), plain);
        // Several members in one file decode to their concatenation.
        const QByteArray twoMembers = gzipWithTool(plain) + gzipWithTool("tail");
        QCOMPARE(LocalStore::gzipDecompress(twoMembers).value_or("none"), plain + "tail");
        // Empty input is compressed to a real gzip file and decodes to an empty array, which is a
        // success. The "none" default keeps that apart from a refusal, which is an empty optional.
        QCOMPARE(LocalStore::gzipDecompress(LocalStore::gzipCompress({})).value_or("none"), QByteArray());
    }

    void gunzipRefusesALyingSizeTrailer() {
        // The last 4 bytes of a gzip file are the length of the text, lowest byte first. Setting
        // the final byte to 0x7f therefore claims at least 0x7f000000 bytes, over 2 billion, for a
        // text of about 100000.
        QByteArray gz = LocalStore::gzipCompress(catalogJson(100000));
        // A length claim deflate could never reach is refused before anything is allocated.
        gz[gz.size() - 1] = char(0x7f);
        QVERIFY(!LocalStore::gzipDecompress(gz));
        // A plausible but wrong length fails the trailer check.
        gz[gz.size() - 1] = 0;
        gz[gz.size() - 4] = char(gz[gz.size() - 4] ^ 1);
        QVERIFY(!LocalStore::gzipDecompress(gz));
    }

    void failedWriteLeavesOldDocument_data() {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("plain") << false;
        QTest::newRow("gzip") << true;
    }
    void failedWriteLeavesOldDocument() {
        QFETCH(bool, compressed);
        const QString rel = compressed ? u"listas/pl_a/catalogo.json.gz"_qs : u"listas/pl_a/estado.json"_qs;
        wait(store->writeJson(rel, R"({"v":"old"})", compressed));
        // A disk that takes no more than 4 KiB per file (root ignores permissions, not this limit).
        const QByteArray big = catalogJson(400000);
        // Makes sure the compressed form is also well past the 4096-byte limit. If it fitted, the
        // gzip row would succeed in writing and test nothing.
        QVERIFY(LocalStore::gzipCompress(big).size() > 8192);
        {
            // The limit applies to this block only, so the read afterwards and the other tests are
            // not affected by it.
            test::FileSizeLimit limit(4096);
            try {
                wait(store->writeJson(rel, big, compressed));
                QFAIL("a write past the limit succeeded");
            } catch (const LocalStoreException& e) {
                // The exception has to name the document that failed, so that an error message or
                // a log tells which one was not saved.
                QVERIFY2(QString::fromUtf8(e.what()).contains(u"estado.json"_qs) ||
                             QString::fromUtf8(e.what()).contains(u"catalogo.json.gz"_qs),
                         e.what());
            }
        }
        // The old document must still be readable in full and the half-written temporary file must
        // be gone. Writing in place would have lost the first, and skipping the clean-up on
        // failure the second.
        const auto doc = wait(store->readJson(rel, compressed));
        QVERIFY(doc);
        QCOMPARE(text(doc->root()["v"]), u"old"_qs);
        QCOMPARE(temporaryFiles(), QStringList());
    }

    void rapidWritesOfOneDocumentEndWithTheLast_data() {
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<int>("bytes");
        QTest::newRow("plain small") << false << 200;
        QTest::newRow("plain large") << false << 300000;
        QTest::newRow("gzip small") << true << 200;
        QTest::newRow("gzip large") << true << 300000;
    }
    void rapidWritesOfOneDocumentEndWithTheLast() {
        QFETCH(bool, compressed);
        QFETCH(int, bytes);
        const QString rel = compressed ? u"listas/pl_a/catalogo.json.gz"_qs : u"listas/pl_a/estado.json"_qs;
        const QByteArray body = catalogJson(bytes);
        // The number is inserted right after the opening brace, giving {"version":5,"live":[...].
        // The versions differ only there, so the one that ended up on disk can be told exactly.
        const auto version = [&](int i) {
            QByteArray v = body;
            v.insert(1, "\"version\":" + QByteArray::number(i) + ',');
            return v;
        };
        // Issued one after another without waiting, as a volume slider or a progress timer does.
        constexpr int kWrites = 24;
        // QCoro tasks start when they are called, so the order of the calls is the order of the
        // writes. Waiting comes later, in a loop of its own, or the writes would run one by one
        // and could not overtake each other.
        std::vector<QCoro::Task<void>> pending;
        for (int i = 0; i < kWrites; ++i)
            pending.push_back(store->writeJson(rel, version(i), compressed));
        // The disk work runs on a worker: none of the writes is done when the calls return.
        QVERIFY(!pending.back().isReady());
        for (auto& t : pending) {
            try {
                wait(std::move(t));
            } catch (const LocalStoreException& e) {
                QFAIL(e.what());
            }
        }
        const auto doc = wait(store->readJson(rel, compressed));
        QVERIFY(doc);
        // The last of the 24 writes carries number 23. The default of -1 is not the number of any
        // version, so a document without the field fails as well.
        QCOMPARE(asInt(doc->root()["version"], -1), int64_t(kWrites - 1));
        QByteArray disk = test::readFile(root() + u'/' + rel);
        // The file is also checked byte for byte, past the store's own read, so a mix of two
        // versions that still parses would be noticed.
        if (compressed) disk = *LocalStore::gzipDecompress(disk);
        QCOMPARE(disk, version(kWrites - 1));
        QCOMPARE(temporaryFiles(), QStringList());
    }

    void concurrentStoresNeverShareATemporaryFile() {
        // Two stores on one root (two owners, or a second process) writing the same document at once.
        LocalStore other(root());
        const QByteArray a = catalogJson(600000);
        const QByteArray b = catalogJson(500000);
        for (int round = 0; round < 6; ++round) {
            // Both writes are started before either is waited for, so that they overlap. Nothing
            // orders one store against the other, so either text may win, but it must be there
            // whole.
            auto first = store->writeCatalog(u"pl_a"_qs, a);
            auto second = other.writeCatalog(u"pl_a"_qs, b);
            try {
                wait(std::move(first));
                wait(std::move(second));
            } catch (const LocalStoreException& e) {
                QFAIL(e.what());
            }
            const std::optional<QByteArray> disk =
                LocalStore::gzipDecompress(test::readFile(listas(u"pl_a/catalogo.json.gz"_qs)));
            QVERIFY(disk);
            QVERIFY2(*disk == a || *disk == b, "the document is neither of the two writes");
            QCOMPARE(temporaryFiles(), QStringList());
        }
    }

    void writeFailsWhenFolderCannotBeMade() {
        // A regular file in the folder's place stops its creation even for root, which missing
        // write permission would not.
        writeRaw(root() + u"/listas"_qs, "not a folder");
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->writeState(u"pl_a"_qs, "{}")));
    }

    void unsafeNamesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << u"."_qs;
        QTest::newRow("dot dot") << u".."_qs;
        QTest::newRow("parent path") << u"../victim"_qs;
        QTest::newRow("slash") << u"a/b"_qs;
        QTest::newRow("backslash") << u"..\\victim"_qs;
        QTest::newRow("absolute") << u"/tmp"_qs;
        // The length is given because a conversion that stops at the null character would yield
        // just "a", a name that is allowed.
        QTest::newRow("nul") << QString::fromUtf16(u"a\0b", 3);
        QTest::newRow("newline") << u"a\nb"_qs;
        QTest::newRow("delete char") << u"a\x7f"_qs;
        // One character over the limit: ordinaryNamesAreSafe() shows that 200 is still accepted.
        QTest::newRow("too long") << QString(201, u'a');
    }
    void unsafeNamesAreRefused() {
        QFETCH(QString, name);
        QVERIFY(!LocalStore::isSafeSegment(name));
        // Something outside the store that a traversal would reach.
        const QString victim = home->path() + u"/victim"_qs;
        writeRaw(victim + u"/estado.json"_qs, R"({"keep":true})");
        writeRaw(victim + u"/catalogo.json.gz"_qs, LocalStore::gzipCompress(R"({"keep":true})"));
        // A valid playlist takes part in the requests below, as the folder of a refused detail, as
        // the other side of a rename and beside a refused id in a list.
        wait(store->writeState(u"pl_ok"_qs, R"({"ok":1})"));
        wait(store->writeCatalog(u"pl_ok"_qs, R"({"ok":1})"));

        QVERIFY_THROWS_EXCEPTION(LocalStoreException, store->playlistDir(name));
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->writeState(name, "{}")));
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->writeCatalog(name, "{}")));
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->writeMovieDetail(u"pl_ok"_qs, name, "{}")));
        QVERIFY_THROWS_EXCEPTION(LocalStoreException,
                                 wait(store->writeSeriesDetail(u"pl_ok"_qs, name, "{}")));
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->deletePlaylistData(name)));
        // The rename is tried with the bad name on both sides, because a check of the source alone
        // would still let the target lead outside.
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->renamePlaylistDir(u"pl_ok"_qs, name)));
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->renamePlaylistDir(name, u"pl_ok"_qs)));
        // The good id comes first in the list. Its catalog must survive, so all ids have to be
        // checked before the first file is deleted.
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->clearCatalogCache({u"pl_ok"_qs, name})));

        // Reads and sizes do not throw for such names: they answer as for a playlist that does not
        // exist. Only calls that would change the disk raise an exception.
        QVERIFY(!wait(store->readCatalog(name)));
        QCOMPARE(wait(store->readState(name)).root().size(), size_t(0));
        QVERIFY(!wait(store->readMovieDetail(u"pl_ok"_qs, name)));
        QCOMPARE(wait(store->playlistSize(name)), int64_t(0));

        // Nothing was touched: not the outside folder, not the refused request's other playlist.
        QCOMPARE(test::readFile(victim + u"/estado.json"_qs), QByteArray(R"({"keep":true})"));
        QVERIFY(QFile::exists(victim + u"/catalogo.json.gz"_qs));
        QVERIFY(QFile::exists(listas(u"pl_ok/catalogo.json.gz"_qs)));
        QVERIFY(QFile::exists(listas(u"pl_ok/estado.json"_qs)));
        // The listing of the whole home also catches a stray file or folder created under one of
        // the refused names.
        QCOMPARE(QDir(home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({u"config"_qs, u"data"_qs, u"victim"_qs}));
    }

    void pathsLeavingTheStoreAreRefused_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("parent") << u"../victim/estado.json"_qs;
        QTest::newRow("parent inside") << u"listas/../../victim/estado.json"_qs;
        // Qt Test calls the data function before init(), when there is no temporary home yet. The
        // marker stands in for its path and is replaced inside the test.
        QTest::newRow("absolute") << u"<home>/victim/estado.json"_qs;
        QTest::newRow("empty segment") << u"listas//estado.json"_qs;
        QTest::newRow("dot segment") << u"./config.json"_qs;
        QTest::newRow("backslash") << u"..\\victim\\estado.json"_qs;
        QTest::newRow("empty") << QString();
    }
    void pathsLeavingTheStoreAreRefused() {
        QFETCH(QString, relativePath);
        relativePath.replace(u"<home>"_qs, home->path());
        const QString victim = home->path() + u"/victim/estado.json"_qs;
        writeRaw(victim, R"({"keep":true})");
        // The same split as for names applies to whole paths: a refused write throws, a refused
        // read gives nothing.
        QVERIFY_THROWS_EXCEPTION(LocalStoreException, wait(store->writeJson(relativePath, "{}", false)));
        QVERIFY(!wait(store->readJson(relativePath, false)));
        QCOMPARE(test::readFile(victim), QByteArray(R"({"keep":true})"));
    }

    void ordinaryNamesAreSafe() {
        // Only "." and ".." have a meaning to the file system, so three dots and a dot inside a
        // name are ordinary. Accented letters, spaces and colons pass as well.
        for (const QString& name : {u"pl_0123456789abcdef"_qs, u"12345"_qs, u"Série ção"_qs, u"a.b"_qs,
                                    u"..."_qs, u"movie:42"_qs, QString(200, u'a')})
            QVERIFY2(LocalStore::isSafeSegment(name), qPrintable(name));
    }

    void linksInsideTheStoreAreNeverFollowed() {
        const QString outside = home->path() + u"/outside"_qs;
        writeRaw(outside + u"/estado.json"_qs, "{}");
        writeRaw(outside + u"/big.bin"_qs, QByteArray(5000, 'z'));
        QVERIFY(QDir().mkpath(listas()));
        // Two kinds of link are planted: this one takes the place of a whole playlist folder, the
        // one below sits as a file inside a real playlist.
        QVERIFY(QFile::link(outside, listas(u"evil"_qs)));
        createSized(listas(u"pl_a/estado.json"_qs), 10);
        QVERIFY(QFile::link(outside + u"/big.bin"_qs, listas(u"pl_a/big.link"_qs)));

        QCOMPARE(wait(store->playlistSize(u"evil"_qs)), int64_t(0));
        // Only the 10 bytes of the real estado.json count. Following the links would add the 5000
        // bytes of big.bin.
        QCOMPARE(wait(store->totalSize()), int64_t(10));
        // The linked folder does contain an estado.json, yet it is not reported as an orphan with
        // state, because the link is not taken for a playlist folder.
        QCOMPARE(wait(store->orphanDirsWithState({})), QStringList{u"pl_a"_qs});
        wait(store->pruneOrphans({u"pl_a"_qs}));
        // Deleting the linked playlist removes the link itself. A recursive removal that went
        // through it would empty the outside folder, which the last checks look for.
        wait(store->deletePlaylistData(u"evil"_qs));

        // exists() looks at the target and would also be false for a broken link, so isSymLink()
        // is needed to show that the entry itself is gone.
        QVERIFY(!QFileInfo::exists(listas(u"evil"_qs)) && !QFileInfo(listas(u"evil"_qs)).isSymLink());
        QVERIFY(QFile::exists(outside + u"/estado.json"_qs));
        QCOMPARE(QFileInfo(outside + u"/big.bin"_qs).size(), qint64(5000));
    }

    void sizesCountRegularFiles() {
        QCOMPARE(wait(store->playlistSize(u"pl_none"_qs)), int64_t(0));
        createSized(listas(u"pl_a/estado.json"_qs), 100);
        createSized(listas(u"pl_a/catalogo.json.gz"_qs), 2000);
        createSized(listas(u"pl_a/filmes/1.json.gz"_qs), 30);
        createSized(listas(u"pl_a/series/deep/more/2.json.gz"_qs), 4);
        createSized(listas(u"pl_b/estado.json"_qs), 7);
        createSized(root() + u"/config.json"_qs, 50);
        // Files at any depth are added up: 100 + 2000 + 30 + 4 = 2134. The total below adds 7 for
        // the second playlist and 50 for config.json, which lies outside the listas folder, and
        // comes to 2191.
        QCOMPARE(wait(store->playlistSize(u"pl_a"_qs)), int64_t(2134));
        QCOMPARE(wait(store->playlistSize(u"pl_b"_qs)), int64_t(7));
        QCOMPARE(wait(store->totalSize()), int64_t(2191));
    }

    void renameReplacesTheTarget() {
        createSized(listas(u"pl_a/estado.json"_qs), 11);
        createSized(listas(u"pl_a/filmes/1.json.gz"_qs), 12);
        createSized(listas(u"pl_b/estado.json"_qs), 99);
        // A file that exists only in the target shows whether the folder is replaced or merged: it
        // must be gone afterwards.
        createSized(listas(u"pl_b/only_in_b"_qs), 1);
        wait(store->renamePlaylistDir(u"pl_a"_qs, u"pl_b"_qs));
        QVERIFY(!QFileInfo::exists(listas(u"pl_a"_qs)));
        QCOMPARE(QFileInfo(listas(u"pl_b/estado.json"_qs)).size(), qint64(11));
        QCOMPARE(QFileInfo(listas(u"pl_b/filmes/1.json.gz"_qs)).size(), qint64(12));
        QVERIFY(!QFileInfo::exists(listas(u"pl_b/only_in_b"_qs)));

        // Same id, or nothing to move: no change.
        wait(store->renamePlaylistDir(u"pl_b"_qs, u"pl_b"_qs));
        wait(store->renamePlaylistDir(u"pl_missing"_qs, u"pl_b"_qs));
        QCOMPARE(QFileInfo(listas(u"pl_b/estado.json"_qs)).size(), qint64(11));

        // A store without any listas folder yet.
        wait(store->deletePlaylistData(u"pl_b"_qs));
        QVERIFY(!QFileInfo::exists(listas(u"pl_b"_qs)));
        // Deleting a playlist that is already gone is not an error.
        wait(store->deletePlaylistData(u"pl_b"_qs));
    }

    void clearCatalogCacheKeepsViewingState() {
        createSized(listas(u"pl_a/estado.json"_qs), 5);
        createSized(listas(u"pl_a/catalogo.json.gz"_qs), 5);
        createSized(listas(u"pl_a/catalogo.bin"_qs), 5);
        createSized(listas(u"pl_a/filmes/1.json.gz"_qs), 5);
        createSized(listas(u"pl_a/series/2.json.gz"_qs), 5);
        for (const QString& guide : {u"guia.xml.gz"_qs, u"guia.json"_qs, u"guia_fontes.json"_qs})
            createSized(listas(u"pl_a/"_qs + guide), 5);
        createSized(listas(u"pl_b/catalogo.json.gz"_qs), 5);
        // An id without a folder is passed over without an exception. The listing below leaves
        // estado.json as the only survivor, so both catalog forms, the detail folders and the
        // guide files all count as cache.
        wait(store->clearCatalogCache({u"pl_a"_qs, u"pl_without_folder"_qs}));
        QCOMPARE(QDir(listas(u"pl_a"_qs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{u"estado.json"_qs});
        QVERIFY(QFile::exists(listas(u"pl_b/catalogo.json.gz"_qs)));
    }

    void orphansAreFoundAndPruned() {
        createSized(listas(u"pl_known/estado.json"_qs), 10);
        createSized(listas(u"pl_orphan_state/estado.json"_qs), 20);
        createSized(listas(u"pl_orphan_state/catalogo.json.gz"_qs), 300);
        createSized(listas(u"pl_orphan_cache/catalogo.json.gz"_qs), 4000);
        createSized(listas(u"stray.txt"_qs), 1);

        // Of the two unknown folders only the one with an estado.json is reported. The other holds
        // nothing but a catalog, which is not viewing state.
        QCOMPARE(wait(store->orphanDirsWithState({u"pl_known"_qs})), QStringList{u"pl_orphan_state"_qs});
        QCOMPARE(wait(store->pruneOrphans({u"pl_known"_qs, u"pl_orphan_state"_qs, u"pl_orphan_cache"_qs})),
                 (PruneResult{0, 0}));
        // The result holds the bytes freed and the folders removed: 20 + 300 from the first orphan
        // and 4000 from the second make 4320 in 2 folders. The loose file stray.txt is neither
        // counted nor removed.
        QCOMPARE(wait(store->pruneOrphans({u"pl_known"_qs})), (PruneResult{4320, 2}));
        QCOMPARE(QDir(listas()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList({u"pl_known"_qs, u"stray.txt"_qs}));
        // With an empty list of known ids no folder is exempt, so the playlist kept so far now
        // counts as an orphan.
        QCOMPARE(wait(store->orphanDirsWithState({})), QStringList{u"pl_known"_qs});

        // Without a listas folder both calls must give empty results instead of failing.
        QVERIFY(QDir(listas()).removeRecursively());
        QCOMPARE(wait(store->orphanDirsWithState({})), QStringList());
        QCOMPARE(wait(store->pruneOrphans({})), (PruneResult{0, 0}));
    }

    // A write cut short leaves its temporary file; the sweep at start removes every one anywhere in the
    // store, however young, and leaves documents and links alone.
    void interruptedWritesAreSweptAtStart() {
        const QDateTime old = QDateTime::currentDateTime().addSecs(-2 * 3600);
        const QStringList stale = {
            root() + u"/config.json.9f3a1c.tmp"_qs, listas(u"pl_a/catalogo.json.gz.1b2c3d4e5f607182.tmp"_qs),
            listas(u"pl_a/filmes/77.json.gz.ab.tmp"_qs), listas(u"pl_a/estado.json.tmp"_qs),
            listas(u"pl_a/estado.json.c0ffee.tmp"_qs)};
        // The name notes.tmp.txt contains ".tmp" without ending in it, so it tells a match on the
        // ending from a search anywhere in the name.
        const QStringList kept = {listas(u"pl_a/estado.json"_qs), listas(u"pl_a/catalogo.json.gz"_qs),
                                  listas(u"pl_a/notes.tmp.txt"_qs), root() + u"/config.json"_qs};
        for (const QString& path : stale + kept)
            createSized(path, 10);
        // The first ones written long ago, the last one a moment ago (a kill just before this start).
        for (const QString& path : stale.first(4) + kept) {
            QFile f(path);
            // The file has to be open for its time to be set. ReadWrite is used because WriteOnly
            // alone would cut it to zero length.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // A link named like a temporary file, to a file outside the store that must survive.
        const QString outside = home->dataHome() + u"/outside.tmp"_qs;
        createSized(outside, 10);
        {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        QVERIFY(QFile::link(outside, listas(u"pl_a/link.tmp"_qs)));

        // The count must equal the five stale files, so neither the link nor a document has been
        // counted. The second sweep at the end finds nothing more to do.
        QCOMPARE(wait(store->sweepInterruptedWrites()), int(stale.size()));
        for (const QString& path : stale)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        for (const QString& path : kept + QStringList{outside})
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(listas(u"pl_a/link.tmp"_qs)).isSymLink());
        QCOMPARE(wait(store->sweepInterruptedWrites()), 0);
    }

    // The sweep may run while this process writes: a temporary file that a write is still making is never
    // taken from under it.
    void sweepLeavesRunningWritesAlone() {
        const QByteArray big = catalogJson(3 << 20);
        for (int round = 0; round < 8; ++round) {
            std::vector<QCoro::Task<void>> writes;
            // The four catalogs go to different playlists, so the sweeps meet several temporary
            // files in different folders at once.
            for (int i = 0; i < 4; ++i)
                writes.push_back(store->writeCatalog(u"pl_"_qs + QString::number(i), big));
            // The writes are under way and not yet waited for, and the event loop inside wait()
            // lets them move on. Twenty sweeps in a row give many chances to hit a temporary file
            // between its creation and its rename.
            for (int k = 0; k < 20; ++k)
                wait(store->sweepInterruptedWrites());
            for (QCoro::Task<void>& w : writes)
                wait(std::move(w));
        }
        for (int i = 0; i < 4; ++i)
            QVERIFY(wait(store->readCatalog(u"pl_"_qs + QString::number(i))));
        QCOMPARE(temporaryFiles(), QStringList{});
    }

    void formatBytesTable_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // The unit is chosen before rounding: 1048575 bytes are just under 1 MB, so they stay in
        // KB and round up to "1024 KB". Small values such as 12.0 keep one decimal, while 100 and
        // above have none, as in 126000 / 1024 = 123.05, shown as "123 KB". GB is the largest
        // unit, so 2048 GB does not turn into another.
        const std::pair<qint64, const char*> rows[] = {
            {0, "0 B"},
            {512, "512 B"},
            {1023, "1023 B"},
            {1024, "1.0 KB"},
            {1536, "1.5 KB"},
            {102400, "100 KB"},
            {126000, "123 KB"},
            {1048575, "1024 KB"},
            {1048576, "1.0 MB"},
            {1572864, "1.5 MB"},
            {qint64(12) << 30, "12.0 GB"},
            {qint64(2048) << 30, "2048 GB"},
        };
        // The expected text doubles as the row's name, so a failure shows at once which value was
        // wrong. The name text hides the helper function of that name inside this loop.
        for (auto [bytes, text] : rows)
            QTest::newRow(text) << bytes << QString::fromUtf8(text);
    }
    void formatBytesTable() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
    }
};

// The guiless main still creates a QCoreApplication, whose event loop the waits in these tests
// need, but it asks for no display.
QTEST_GUILESS_MAIN(TestLocalStore)
#include "test_local_store.moc"
