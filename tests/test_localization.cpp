// Translation tables: loading with fallbacks, look-ups, the language holder and the shipped translation
// files.

#include "blocs/localization_cubit.h"
#include "shared/i18n/app_strings.h"
#include "shared/json.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace orbanix;

namespace {

// A private asset root: files written here are read as "<root>/assets/i18n/<code>.json".
class AssetRoot {
public:
    // The folder is made at once because QFile::open creates files but not missing parent folders;
    // without it the first write() would end in qFatal.
    AssetRoot() { QDir(dir_.path()).mkpath(u"assets/i18n"_qs); }
    QString path() const { return dir_.path(); }
    // Truncate drops the old content, so writing the same code twice leaves only the newer text;
    // the cubit tests use this to change a file between two loads. The QFile closes when the
    // function returns, so a load started afterwards sees the whole content.
    void write(const QString& code, const QByteArray& content) const {
        QFile file(dir_.path() + u"/assets/i18n/"_qs + code + u".json"_qs);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(code));
        file.write(content);
    }

private:
    // Deletes the folder when the AssetRoot goes out of scope, so an AssetRoot has to outlive the
    // loads that read from it.
    QTemporaryDir dir_;
};

// Turns the asynchronous load into a plain call: waitFor keeps events running until the task has
// finished. Without a root the texts come from the compiled-in resources; tests that choose the
// files pass an AssetRoot's path.
AppStrings loadNow(const QString& code, const QString& root = AppStrings::kResourceRoot) {
    return QCoro::waitFor(AppStrings::load(code, root));
}

// The members of a shipped translation file in the order written, as UTF-8 key and JSON type.
std::vector<std::pair<QString, json::Type>> membersInFileOrder(const QString& path) {
    const QByteArray bytes = test::readFile(path);
    const auto doc = json::Document::parse(bytes);
    std::vector<std::pair<QString, json::Type>> members;
    // Text that does not parse gives an empty list, which shippedFiles reports as a failure
    // together with the path.
    if (!doc) return members;
    // Walks the JSON itself instead of asking AppStrings, because a keyed table has already lost
    // what shippedFiles wants to see: the written order, repeated keys and members that are not
    // text.
    doc->root().forEachMember([&](std::string_view key, json::Ref value) {
        // The key arrives as a view with a length, so the size is passed along; the QString made
        // here is a copy that stays valid after the document is gone.
        members.emplace_back(QString::fromUtf8(key.data(), qsizetype(key.size())), value.type());
    });
    return members;
}

// Gives the placeholders with their braces, sorted and with repeats kept. Two texts thus compare
// equal when they use the same names equally often, whatever the word order: "{t} de {e}, {t}"
// gives "{e}", "{t}", "{t}".
QStringList placeholdersOf(const QString& text) {
    // Names are ASCII letters, digits and underscores, at least one of them, so "{}" and "{a b}"
    // are not placeholders. Static, so that the pattern is compiled once for the many calls.
    static const QRegularExpression placeholder(u"\\{[A-Za-z0-9_]+\\}"_qs);
    QStringList found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found.append(it.next().captured());
    found.sort();
    return found;
}

QStringList expectedKeys() {
    const QString text = QString::fromUtf8(test::readFile(test::testDataDir() + u"/i18n_keys.txt"_qs));
    QStringList keys;
    for (const QString& line : text.split(u'\n')) {
        // Trimmed before the tests below, so an indented "#" line still counts as a comment and a
        // carriage return left by the split does not become part of a key.
        const QString key = line.trimmed();
        if (!key.isEmpty() && !key.startsWith(u'#')) keys.append(key);
    }
    return keys;
}

} // namespace

// Qt Test runs the private slots one by one and feeds a slot the rows of the slot with the same
// name plus "_data". The tests that write files make their own AssetRoot, so none depends on what
// another one left behind.
class TestLocalization : public QObject {
    Q_OBJECT
private slots:
    void tryLoad_data() {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("object of texts")
            << QByteArray(R"({"ok":"Certo","back":"Voltar"})") << true << QStringList{u"back"_qs, u"ok"_qs};
        // One bad member does not spoil the file: the numbers, the boolean, the null, the object
        // and the list are left out and "ok" stays. The "a" inside "obj" is not lifted to the top
        // level either.
        QTest::newRow("non-text members ignored")
            << QByteArray(
                   R"({"ok":"Certo","count":3,"ratio":2.5,"flag":true,"nada":null,"obj":{"a":"b"},"list":["x"]})")
            << true << QStringList{u"ok"_qs};
        // An object without members is a successful load of an empty table, unlike the rows below,
        // where there is no table at all.
        QTest::newRow("empty object") << QByteArray("{}") << true << QStringList{};
        QTest::newRow("top level array") << QByteArray(R"([{"ok":"Certo"}])") << false << QStringList{};
        QTest::newRow("top level text") << QByteArray(R"("ok")") << false << QStringList{};
        QTest::newRow("invalid json") << QByteArray(R"({"ok":"Certo",)") << false << QStringList{};
        // The bytes FF and FE occur nowhere in UTF-8. The whole file is refused; the text is not
        // patched with replacement characters.
        QTest::newRow("invalid utf-8") << QByteArray("{\"ok\":\"\xff\xfe\"}") << false << QStringList{};
        QTest::newRow("missing file") << QByteArray() << false << QStringList{};
    }
    void tryLoad() {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        QFETCH(QStringList, keys);
        AssetRoot root;
        // isNull, not isEmpty: only a null array stands for a missing file, so a row could also
        // ask for a file of zero bytes.
        if (!content.isNull()) root.write(u"xx"_qs, content);
        const auto strings = AppStrings::_tryLoad(u"xx"_qs, root.path());
        QCOMPARE(strings.has_value(), loads);
        // Rows that expect no table end here, having passed the comparison above; going on would
        // dereference an empty optional.
        if (!strings) return;
        QCOMPARE(strings->languageCode(), u"xx"_qs);
        // The order of the table's keys is not what is tested, so they are sorted; the expected
        // lists are written sorted for the same reason, "back" before "ok".
        QStringList got = strings->table().keys();
        got.sort();
        QCOMPARE(got, keys);
    }

    void lookUps() {
        AssetRoot root;
        root.write(u"xx"_qs, R"({"ok":"Certo","count":7,"msg":"{n} de {n}, falta {m}","acento":"Ação ✓ 🎬"})");
        // The optional can be dereferenced unchecked because the line above has just written a
        // valid object under this code.
        const AppStrings strings = *AppStrings::_tryLoad(u"xx"_qs, root.path());
        QCOMPARE(strings.t(u"ok"_qs), u"Certo"_qs);
        QCOMPARE(strings.t(u"acento"_qs), u"Ação ✓ 🎬"_qs);
        QCOMPARE(strings.t(u"no_results"_qs), u"no_results"_qs); // absent key shows itself
        QCOMPARE(strings.t(u"count"_qs), u"count"_qs);           // numeric member was dropped
        QCOMPARE(AppStrings::empty().t(u"settings"_qs), u"settings"_qs);
    }

    void format_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<AppStrings::Values>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("every occurrence")
            << u"{n} de {n}"_qs << AppStrings::Values{{u"n"_qs, u"3"_qs}} << u"3 de 3"_qs;
        QTest::newRow("several names")
            << u"T{t} E{e}"_qs << AppStrings::Values{{u"t"_qs, u"2"_qs}, {u"e"_qs, u"10"_qs}} << u"T2 E10"_qs;
        QTest::newRow("unknown name kept")
            << u"em {s}s"_qs << AppStrings::Values{{u"x"_qs, u"5"_qs}} << u"em {s}s"_qs;
        QTest::newRow("bare name untouched")
            << u"s {s} s"_qs << AppStrings::Values{{u"s"_qs, u"9"_qs}} << u"s 9 s"_qs;
        // Values are put in one after the other, each into the result so far: with a = "{b}" the
        // text "{a}-{b}" first becomes "{b}-{b}", then b = "x" makes it "x-x". Replacing both in a
        // single pass would give "{b}-x".
        QTest::newRow("names in turn")
            << u"{a}-{b}"_qs << AppStrings::Values{{u"a"_qs, u"{b}"_qs}, {u"b"_qs, u"x"_qs}} << u"x-x"_qs;
        QTest::newRow("no values") << u"{n}"_qs << AppStrings::Values{} << u"{n}"_qs;
    }
    void format() {
        QFETCH(QString, text);
        QFETCH(AppStrings::Values, values);
        QFETCH(QString, expected);
        // Built straight from a code and a table, so formatting is tested without any file.
        const AppStrings strings(u"xx"_qs, {{u"k"_qs, text}});
        QCOMPARE(strings.f(u"k"_qs, values), expected);
        // An absent key stands in for its own text before the values are applied, so the
        // placeholder inside the key is filled as well: "missing_{n}" becomes "missing_1".
        QCOMPARE(strings.f(u"missing_{n}"_qs, {{u"n"_qs, u"1"_qs}}), u"missing_1"_qs);
    }

    // The row sets what lies in the files for "xx" and "pt" and which code is asked for; the
    // expected code tells which table came back. An expected text of "ok" means no table had the
    // key.
    void loadFallsBack_data() {
        QTest::addColumn<QByteArray>("requested"); // null: no file for "xx"
        QTest::addColumn<QByteArray>("portuguese");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expectedCode");
        QTest::addColumn<QString>("expectedOk");
        const QByteArray pt = R"({"ok":"Certo"})";
        QTest::newRow("own file") << QByteArray(R"({"ok":"Fine"})") << pt << u"xx"_qs << u"xx"_qs
                                  << u"Fine"_qs;
        QTest::newRow("no file: Portuguese") << QByteArray() << pt << u"xx"_qs << u"pt"_qs << u"Certo"_qs;
        QTest::newRow("array: Portuguese")
            << QByteArray(R"(["ok"])") << pt << u"xx"_qs << u"pt"_qs << u"Certo"_qs;
        QTest::newRow("broken: Portuguese") << QByteArray("{") << pt << u"xx"_qs << u"pt"_qs << u"Certo"_qs;
        // With neither file the result is still usable: an empty table under the code "pt", whose
        // look-ups show the key.
        QTest::newRow("nothing loads: empty")
            << QByteArray() << QByteArray() << u"xx"_qs << u"pt"_qs << u"ok"_qs;
        // Portuguese is asked for directly and its file is an array, so there is nothing further
        // to fall back to and the empty table is the answer.
        QTest::newRow("broken Portuguese: empty")
            << QByteArray() << QByteArray("[]") << u"pt"_qs << u"pt"_qs << u"ok"_qs;
    }
    void loadFallsBack() {
        QFETCH(QByteArray, requested);
        QFETCH(QByteArray, portuguese);
        QFETCH(QString, code);
        QFETCH(QString, expectedCode);
        QFETCH(QString, expectedOk);
        AssetRoot root;
        if (!requested.isNull()) root.write(u"xx"_qs, requested);
        if (!portuguese.isNull()) root.write(u"pt"_qs, portuguese);
        const AppStrings strings = loadNow(code, root.path());
        QCOMPARE(strings.languageCode(), expectedCode);
        QCOMPARE(strings.t(u"ok"_qs), expectedOk);
        // No file in the rows translates "ok" as "ok", so getting the key back can only mean the
        // empty table.
        QCOMPARE(strings.isEmptyTable(), expectedOk == u"ok"_qs);
    }

    // The program's own files, read from the compiled-in resources.
    void loadShipped() {
        // Checked first because a missing resource would otherwise show up only as a puzzling
        // fallback in the comparisons below.
        QVERIFY(QFile::exists(u":/assets/i18n/pt.json"_qs));
        QVERIFY(QFile::exists(u":/assets/i18n/en.json"_qs));
        const AppStrings en = loadNow(u"en"_qs);
        QCOMPARE(en.languageCode(), u"en"_qs);
        QCOMPARE(en.t(u"cancel"_qs), u"Cancel"_qs);
        // A language that is not shipped gives the same as asking for Portuguese, the language
        // code included, so callers can tell from the code that they did not get what they asked
        // for.
        const AppStrings missing = loadNow(u"fr"_qs);
        QCOMPARE(missing.languageCode(), u"pt"_qs);
        QCOMPARE(missing, loadNow(u"pt"_qs));
        QCOMPARE(missing.t(u"cancel"_qs), u"Cancelar"_qs);
        QCOMPARE(missing.t(u"no_such_key"_qs), u"no_such_key"_qs);
    }

    void cubitLoadsAnotherLanguage() {
        AssetRoot root;
        root.write(u"pt"_qs, R"({"ok":"Certo"})");
        root.write(u"en"_qs, R"({"ok":"Fine"})");
        LocalizationCubit cubit(AppStrings::empty(), root.path());
        // The spy is connected before the first load, so its count covers the cubit's changes from
        // the empty table onwards.
        QSignalSpy spy(&cubit, &LocalizationCubit::stateChanged);

        QCoro::waitFor(cubit.load(u"en"_qs));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cubit.languageCode(), u"en"_qs);
        QCOMPARE(cubit.t(u"ok"_qs), u"Fine"_qs);

        // Same language again: nothing is read, even though the file changed meanwhile.
        root.write(u"en"_qs, R"({"ok":"Changed"})");
        QCoro::waitFor(cubit.load(u"en"_qs));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cubit.t(u"ok"_qs), u"Fine"_qs);

        QCoro::waitFor(cubit.load(u"pt"_qs));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(cubit.state(), *AppStrings::_tryLoad(u"pt"_qs, root.path()));
    }

    void cubitRetriesMissingLanguage() {
        AssetRoot root;
        root.write(u"pt"_qs, R"({"ok":"Certo"})");
        LocalizationCubit cubit(AppStrings::empty(), root.path());
        QSignalSpy spy(&cubit, &LocalizationCubit::stateChanged);

        QCoro::waitFor(cubit.load(u"xx"_qs));
        QCOMPARE(cubit.languageCode(), u"pt"_qs);
        QCOMPARE(cubit.t(u"ok"_qs), u"Certo"_qs);
        // Going from the empty table to the Portuguese fallback is a change of state and is
        // announced, although the language asked for was not found.
        QCOMPARE(spy.count(), 1);

        // The Portuguese fallback's code differs from the one asked for, so the next request reads again.
        root.write(u"xx"_qs, R"({"ok":"Bon"})");
        QCoro::waitFor(cubit.load(u"xx"_qs));
        QCOMPARE(cubit.languageCode(), u"xx"_qs);
        QCOMPARE(cubit.t(u"ok"_qs), u"Bon"_qs);
        QCOMPARE(spy.count(), 2);
    }

    void cubitReloadsFromEmptyTable() {
        AssetRoot root;
        LocalizationCubit cubit(AppStrings::empty(), root.path());
        QSignalSpy spy(&cubit, &LocalizationCubit::stateChanged);

        // Nothing to load: the same empty table, so no change is announced.
        QCoro::waitFor(cubit.load(u"pt"_qs));
        QCOMPARE(spy.count(), 0);
        QVERIFY(cubit.state().isEmptyTable());

        // The empty table is Portuguese too, yet asking for Portuguese again still reads the file.
        root.write(u"pt"_qs, R"({"ok":"Certo"})");
        QCoro::waitFor(cubit.load(u"pt"_qs));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(cubit.t(u"ok"_qs), u"Certo"_qs);
    }

    void cubitFormatsForScreens() {
        LocalizationCubit cubit(AppStrings(u"pt"_qs, {{u"ep"_qs, u"T{t} E{e} ({t})"_qs}}));
        // Values may be numbers or texts in the same call, and a placeholder that occurs twice is
        // filled twice.
        QCOMPARE(cubit.f(u"ep"_qs, {{u"t"_qs, 2}, {u"e"_qs, u"7"_qs}}), u"T2 E7 (2)"_qs);
        QCOMPARE(cubit.t(u"absent"_qs), u"absent"_qs);
    }

    void shippedFiles_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("pt") << u"pt"_qs;
        QTest::newRow("en") << u"en"_qs;
    }
    void shippedFiles() {
        QFETCH(QString, code);
        const QString path = u":/assets/i18n/"_qs + code + u".json"_qs;
        const auto members = membersInFileOrder(path);
        QVERIFY2(!members.empty(), qPrintable(path));
        for (size_t i = 0; i < members.size(); ++i) {
            // A member of another type would be dropped on loading without a word, so the type is
            // checked in the file itself.
            QVERIFY2(members[i].second == json::Type::string, qPrintable(members[i].first));
            // Strictly less, so a repeated key fails just like one out of order. The first member
            // has no predecessor and is skipped.
            if (i > 0)
                QVERIFY2(members[i - 1].first < members[i].first,
                         qPrintable(members[i].first)); // sorted, unique
        }
        const AppStrings strings = *AppStrings::_tryLoad(code);
        // Equal sizes show that loading neither dropped nor merged a member of the file.
        QCOMPARE(qsizetype(members.size()), strings.table().size());
        // An absent key at least shows its name on screen; a blank text would show nothing, so it
        // is refused here.
        for (auto it = strings.table().cbegin(); it != strings.table().cend(); ++it)
            QVERIFY2(!it.value().trimmed().isEmpty(), qPrintable(it.key()));
        const QStringList keys = expectedKeys();
        // Without this check an empty key list would let the loop below pass without testing
        // anything.
        QVERIFY2(!keys.isEmpty(), "tests/data/i18n_keys.txt not found");
        for (const QString& key : keys)
            QVERIFY2(strings.table().contains(key), qPrintable(key));
        QCOMPARE(placeholdersOf(strings.t(u"next_episode_in"_qs)), QStringList{u"{s}"_qs});
        // Sorted as placeholdersOf returns them, "{e}" before "{t}". The outer parentheses keep
        // the comma between the braces from splitting the macro's arguments.
        QCOMPARE(placeholdersOf(strings.t(u"continue_episode"_qs)), (QStringList{u"{e}"_qs, u"{t}"_qs}));
    }

    void shippedFilesAgree() {
        const AppStrings pt = *AppStrings::_tryLoad(u"pt"_qs);
        const AppStrings en = *AppStrings::_tryLoad(u"en"_qs);
        QStringList ptKeys = pt.table().keys(), enKeys = en.table().keys();
        ptKeys.sort();
        enKeys.sort();
        // Once the key lists are equal, walking the Portuguese keys below covers the English table
        // too.
        QCOMPARE(enKeys, ptKeys);
        for (const QString& key : ptKeys)
            QVERIFY2(placeholdersOf(pt.t(key)) == placeholdersOf(en.t(key)), qPrintable(key));
    }
};

QTEST_GUILESS_MAIN(TestLocalization)
#include "test_localization.moc"
