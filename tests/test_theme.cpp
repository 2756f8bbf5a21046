// Theme colours: the HCT colour space and the colour scheme derived from the accent colour.

#include "shared/theme/color_scheme.h"
#include "shared/theme/hct.h"
#include "support/test_env.h"

#include <QFile>

#include <QTest>

#include <cmath>
#include <cstdlib>

using namespace orbanix::theme;

Q_DECLARE_METATYPE(orbanix::theme::Argb)

namespace {

QString hex(Argb c) {
    return u"#%1"_qs.arg(c, 8, 16, QLatin1Char('0')).toUpper();
}

// Two colours whose channels differ by at most one step: the tone solver may land one rounding step away
// from another implementation's result.
bool near(Argb a, Argb b) {
    for (int shift : {24, 16, 8, 0}) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
    }
    return true;
}

double hueDistance(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

Argb roleOf(const ColorScheme& scheme, const char* name) {
    for (const auto& role : colorRoles())
        if (role.name == name) return scheme.*role.member;
    qFatal("no role %s", name);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    // Reference points of sRGB in HCT: tone is CIE L*, hue and chroma are CAM16's.
    void hctOfKnownColours_data() {
        QTest::addColumn<Argb>("argb");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        QTest::newRow("red") << Argb(0xFFFF0000) << 27.41 << 113.36 << 53.24;
        QTest::newRow("green") << Argb(0xFF00FF00) << 142.14 << 108.41 << 87.74;
        QTest::newRow("blue") << Argb(0xFF0000FF) << 282.79 << 87.23 << 32.30;
        QTest::newRow("white") << Argb(0xFFFFFFFF) << -1.0 << 2.87 << 100.0;
        QTest::newRow("black") << Argb(0xFF000000) << -1.0 << 0.0 << 0.0;
    }
    void hctOfKnownColours() {
        QFETCH(Argb, argb);
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        const Hct hct = Hct::fromArgb(argb);
        QVERIFY2(std::abs(hct.tone - tone) < 0.01, qPrintable(QString::number(hct.tone)));
        QVERIFY2(std::abs(hct.chroma - chroma) < 0.5, qPrintable(QString::number(hct.chroma)));
        if (hue >= 0) QVERIFY2(hueDistance(hct.hue, hue) < 0.5, qPrintable(QString::number(hct.hue)));
    }

    // Every colour of a coarse sRGB grid survives the trip into HCT and back.
    void roundTripsThroughHct() {
        int failures = 0;
        QString first;
        for (int r = 0; r <= 255; r += 17)
            for (int g = 0; g <= 255; g += 17)
                for (int b = 0; b <= 255; b += 17) {
                    const Argb argb = 0xFF000000u | Argb(r) << 16 | Argb(g) << 8 | Argb(b);
                    const Argb back = Hct::fromArgb(argb).toArgb();
                    if (!near(argb, back) && failures++ == 0) first = hex(argb) + u" -> "_qs + hex(back);
                }
        QVERIFY2(failures == 0, qPrintable(first));
    }

    // Asking for more chroma than sRGB has keeps hue and tone and gives the most colourful colour there is.
    void clampsChromaToGamut_data() {
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("tone");
        for (double hue : {0.0, 27.0, 90.0, 142.0, 200.0, 282.0, 330.0})
            for (double tone : {5.0, 40.0, 80.0, 98.0})
                QTest::addRow("h%g t%g", hue, tone) << hue << tone;
    }
    void clampsChromaToGamut() {
        QFETCH(double, hue);
        QFETCH(double, tone);
        const Argb vivid = Hct{hue, 200.0, tone}.toArgb();
        const Hct got = Hct::fromArgb(vivid);
        QVERIFY2(std::abs(got.tone - tone) < 0.5, qPrintable(QString::number(got.tone)));
        if (got.chroma > 8.0) QVERIFY2(hueDistance(got.hue, hue) < 2.5, qPrintable(QString::number(got.hue)));
        // Nothing more colourful exists at this hue and tone: asking for a little more than found gives the
        // same colour back.
        const Argb slightlyMore = Hct{hue, got.chroma + 3.0, tone}.toArgb();
        QVERIFY2(near(slightlyMore, vivid), qPrintable(hex(slightlyMore) + u" vs "_qs + hex(vivid)));
        QVERIFY((vivid >> 24) == 0xFF);
    }

    void tonesAreLstar() {
        for (double hue : {15.0, 120.0, 250.0})
            for (int tone = 0; tone <= 100; tone += 5) {
                const double lstar = lstarFromArgb(TonalPalette(hue, 36.0).tone(tone));
                QVERIFY2(std::abs(lstar - tone) < 0.6,
                         qPrintable(u"hue %1 tone %2: %3"_qs.arg(hue).arg(tone).arg(lstar)));
            }
        QCOMPARE(TonalPalette(282.0, 48.0).tone(0), Argb(0xFF000000));
        QCOMPARE(TonalPalette(282.0, 48.0).tone(100), Argb(0xFFFFFFFF));
    }

    // Every role of the tonal-spot scheme for the eight accent swatches and Material's baseline seed, in
    // both brightnesses, against the values of Material's reference colour library.
    void matchesReferenceTonalSpot_data() {
        QTest::addColumn<bool>("light");
        QTest::addColumn<Argb>("seed");
        QTest::addColumn<QString>("role");
        QTest::addColumn<Argb>("expected");
        QFile file(orbanix::test::testDataDir() + u"/theme/tonal_spot.txt"_qs);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList roles;
        int rows = 0;
        while (!file.atEnd()) {
            const QStringList fields = QString::fromUtf8(file.readLine()).simplified().split(u' ');
            if (fields.value(0).startsWith(u'#')) continue;
            if (fields.value(0) == u"roles") {
                roles = fields.mid(1);
                continue;
            }
            QCOMPARE(fields.size(), roles.size() + 2);
            const Argb seed = fields[0].toUInt(nullptr, 16);
            const bool light = fields[1] == u"light";
            for (int i = 0; i < roles.size(); ++i)
                QTest::addRow("%s %s %s", qPrintable(fields[0]), qPrintable(fields[1]), qPrintable(roles[i]))
                    << light << seed << roles[i] << Argb(fields[i + 2].toUInt(nullptr, 16));
            ++rows;
        }
        QCOMPARE(rows, 18);
        QCOMPARE(roles.size(), qsizetype(colorRoles().size()));
    }
    void matchesReferenceTonalSpot() {
        QFETCH(bool, light);
        QFETCH(Argb, seed);
        QFETCH(QString, role);
        QFETCH(Argb, expected);
        const ColorScheme scheme = tonalScheme(light ? Brightness::light : Brightness::dark, seed);
        const Argb got = roleOf(scheme, role.toUtf8().constData());
        QVERIFY2(near(got, expected), qPrintable(hex(got) + u" expected "_qs + hex(expected)));
    }

    void darkThemeUsesWindowColours_data() {
        QTest::addColumn<Argb>("seed");
        for (Argb seed :
             {0xFF002894u, 0xFF2563EBu, 0xFFED1300u, 0xFF1F9B00u, 0xFF64748Bu, 0xFF000000u, 0xFFFFFFFFu})
            QTest::addRow("%s", qPrintable(hex(seed))) << seed;
    }
    void darkThemeUsesWindowColours() {
        QFETCH(Argb, seed);
        const ColorScheme dark = buildColorScheme(Brightness::dark, seed);
        QCOMPARE(dark.surface, kDarkSurface);
        QCOMPARE(dark.surfaceContainerHighest, kDarkRaisedSurface);
        // Everything else is the tonal scheme as computed, and the light theme is untouched.
        ColorScheme expected = tonalScheme(Brightness::dark, seed);
        expected.surface = kDarkSurface;
        expected.surfaceContainerHighest = kDarkRaisedSurface;
        QCOMPARE(dark, expected);
        QCOMPARE(buildColorScheme(Brightness::light, seed), tonalScheme(Brightness::light, seed));
        for (const auto& role : colorRoles()) {
            QVERIFY2((dark.*role.member >> 24) == 0xFF, role.name.data());
            QVERIFY2((buildColorScheme(Brightness::light, seed).*role.member >> 24) == 0xFF,
                     role.name.data());
        }
    }

    // The accent colour changes the scheme; text roles stay readable against their backgrounds.
    void accentDrivesScheme() {
        const ColorScheme blue = buildColorScheme(Brightness::dark, 0xFF2563EB);
        const ColorScheme red = buildColorScheme(Brightness::dark, 0xFFED1300);
        QVERIFY(blue.primary != red.primary);
        QVERIFY(hueDistance(Hct::fromArgb(blue.primary).hue, Hct::fromArgb(0xFF2563EB).hue) < 3.0);
        for (const ColorScheme& s : {blue, red, tonalScheme(Brightness::light, 0xFF0EA5A4)}) {
            QVERIFY(std::abs(lstarFromArgb(s.primary) - lstarFromArgb(s.onPrimary)) >= 59.0);
            QVERIFY(std::abs(lstarFromArgb(s.primaryContainer) - lstarFromArgb(s.onPrimaryContainer)) >=
                    59.0);
        }
    }
};

QTEST_GUILESS_MAIN(TestTheme)
#include "test_theme.moc"
