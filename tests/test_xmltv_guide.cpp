// XMLTV guides: times, the kept window, languages, channel mapping, streaming in pieces, bad files, and the
// real guide files of the corpus.

#include "repositories/local_store.h"
#include "repositories/xmltv_guide.h"
#include "support/records.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTest>

using namespace orbanix;
using namespace Qt::StringLiterals;

namespace {

// 2024-01-01T12:00:00Z
constexpr int64_t kNow = 1704110400;

// Fixes the clock, so the kept window does not depend on the day the tests run. Limits on
// channels, programmes and text keep their defaults unless a test changes them in the returned
// options.
XmltvOptions at(int64_t now, const QString& language = u"pt"_s) {
    return XmltvOptions{.now = now, .language = language};
}

// Writes one element. An empty stop leaves the attribute out altogether, which is how a programme
// with an open end is made. The inner text goes in unescaped, so callers supply ready XML,
// including any entities or CDATA they want to test.
QByteArray programme(const QByteArray& channel, const QByteArray& start, const QByteArray& stop,
                     const QByteArray& inner) {
    QByteArray attrs = "start=\"" + start + "\" channel=\"" + channel + "\"";
    if (!stop.isEmpty()) attrs += " stop=\"" + stop + "\"";
    return "<programme " + attrs + ">" + inner + "</programme>\n";
}

// Two channels; the first with three programmes around kNow, the second with one.
QByteArray sample() {
    // Each programme carries a different difficulty: texts in two languages, a +0300 zone (15:00
    // there is 12:00 UTC), an open end with CDATA, a plain one that closes it, and times with
    // neither seconds nor zone. Tests that count on 5 programmes or on cut positions depend on
    // this layout.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
           "<channel id=\"Globo.br\"><display-name>TV Globo HD</display-name></channel>\n"
           "<channel id=\"news.uk\"><display-name lang=\"en\">World &amp; News</display-name></channel>\n" +
           programme("Globo.br", "20240101100000 +0000", "20240101113000 +0000",
                     "<title lang=\"en\">Morning</title><title lang=\"pt\">Manhã</title>"
                     "<desc lang=\"en\">Early</desc><desc lang=\"pt\">Cedo &lt;ao vivo&gt;</desc>") +
           programme("Globo.br", "20240101150000 +0300", "20240101160000 +0300",
                     "<title>Jornal</title><credits><actor>X</actor></credits>") +
           programme("Globo.br", "20240101130000 +0000", "", "<title><![CDATA[Tarde & <noite>]]></title>") +
           programme("Globo.br", "20240101140000 +0000", "20240101150000 +0000", "<title>Fim</title>") +
           programme("news.uk", "202401011100", "202401011300", "<title lang=\"fr\">Infos</title>") +
           "</tv>\n";
}

// A channel of an M3U list as the guide looks it up: by its tvg-id, else by its name.
Channel listed(const std::optional<QString>& tvgId, const QString& name) {
    return test::channel(u"m3u_1"_s, {.name = name, .epgChannelId = tvgId});
}

QStringList titles(const QList<EpgEntry>& entries) {
    QStringList out;
    for (const EpgEntry& e : entries)
        out << e.title;
    return out;
}

} // namespace

// Most tests build a small XML text, read it with a fixed clock and compare status, counts and
// entries. The status tells how the file ended, the stats count what was seen and what was kept,
// and the guide answers by channel. The tests share no state, so they can run in any order.
class TestXmltvGuide : public QObject {
    Q_OBJECT
private slots:
    void times_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("epoch");
        // The zone is subtracted to reach UTC: 12:00 at +0300 is 09:00 UTC, three hours less. With
        // -0130 in the next row it is 13:30 UTC, so 90 minutes or 5400 seconds more.
        QTest::newRow("zone +0300") << QByteArray("20240101120000 +0300") << true << qint64(kNow - 3 * 3600);
        QTest::newRow("zone -0130") << QByteArray("20240101120000 -0130") << true << qint64(kNow + 5400);
        QTest::newRow("zone with colon")
            << QByteArray("20240101120000 +03:00") << true << qint64(kNow - 10800);
        QTest::newRow("zone glued") << QByteArray("20240101120000+0000") << true << qint64(kNow);
        QTest::newRow("no zone is UTC") << QByteArray("20240101120000") << true << qint64(kNow);
        QTest::newRow("no seconds, no zone") << QByteArray("202401011200") << true << qint64(kNow);
        QTest::newRow("no seconds, zone") << QByteArray("202401011500 +0300") << true << qint64(kNow);
        QTest::newRow("leap day") << QByteArray("20240229000000 +0000") << true << qint64(1709164800);
        // One second before the epoch is a proper time with the value -1. A negative number
        // therefore cannot signal an error, which is why parseTime reports success separately from
        // the value.
        QTest::newRow("before 1970") << QByteArray("19691231235959 +0000") << true << qint64(-1);
        QTest::newRow("Z") << QByteArray("20240101120000 Z") << true << qint64(kNow);
        QTest::newRow("ISO text") << QByteArray("2024-01-01T12:00:00") << false << qint64(0);
        QTest::newRow("month 13") << QByteArray("20241301000000 +0000") << false << qint64(0);
        QTest::newRow("30 February") << QByteArray("20240230000000 +0000") << false << qint64(0);
        // 2023 has no 29 February, while 2000 does, being divisible by 400. Together with the 2024
        // row these cover the leap year rule on both sides.
        QTest::newRow("29 February, no leap year")
            << QByteArray("20230229000000 +0000") << false << qint64(0);
        QTest::newRow("29 February 2000") << QByteArray("20000229000000 +0000") << true << qint64(951782400);
        QTest::newRow("31 April") << QByteArray("20240431000000 +0000") << false << qint64(0);
        // Both of these years are well formed but refused, so a programme cannot be given a span
        // that covers every window.
        QTest::newRow("year 0000") << QByteArray("00000101000000 +0000") << false << qint64(0);
        QTest::newRow("year 9999") << QByteArray("99991231235959 +0000") << false << qint64(0);
        // Thirteen digits fit neither the form with seconds (14) nor the one without (12).
        // Guessing the missing digit would shift the programme silently.
        QTest::newRow("odd digits") << QByteArray("2024010112000 +0000") << false << qint64(0);
        QTest::newRow("bad zone") << QByteArray("20240101120000 +03x0") << false << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << qint64(0);
    }
    void times() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(qint64, epoch);
        int64_t got = 0;
        // The text goes in with its length, because a string_view is not closed by a zero byte;
        // the empty row checks a length of 0. The value is compared only on success, since a
        // refused text promises nothing about it.
        QCOMPARE(XmltvReader::parseTime(std::string_view(text.constData(), size_t(text.size())), got), valid);
        if (valid) QCOMPARE(qint64(got), epoch);
    }

    // Programmes in order, the open end closed by the next programme, the user's language first, texts
    // decoded, and the window kept.
    void readsWhatScreensNeed() {
        const QByteArray xml = sample();
        const XmltvResult r =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow));
        QCOMPARE(r.status, XmltvStatus::ok);
        QCOMPARE(r.stats.channels, 2);
        QCOMPARE(r.stats.programmes, 5);
        // Seen and kept agree because all five programmes lie within a few hours of the clock. The
        // checks with a moved clock further down make the two differ.
        QCOMPARE(r.stats.kept, 5);
        // The name "x" matches no channel, so this lookup succeeds through the tvg-id alone.
        const QList<EpgEntry> globo = r.guide->entriesFor(listed(u"Globo.br"_s, u"x"_s));
        QCOMPARE(titles(globo), (QStringList{u"Manhã"_s, u"Jornal"_s, u"Tarde & <noite>"_s, u"Fim"_s}));
        QCOMPARE(globo[0].description, u"Cedo <ao vivo>"_s);
        QCOMPARE(globo[0].start, QDateTime::fromSecsSinceEpoch(kNow - 7200));
        QCOMPARE(globo[1].start, QDateTime::fromSecsSinceEpoch(kNow)); // 15:00 +0300
        // The third programme starts at 13:00 without a stop and the fourth at 14:00, so the
        // reader sets the end of the third to 14:00. This needs the channel's programmes in order
        // of start.
        QCOMPARE(globo[2].end, globo[3].start);                        // no stop: until the next one
        QVERIFY(!globo[0].hasArchive);

        // In English the English texts; in a language nobody wrote, the first ones.
        const XmltvResult en =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow, u"en"_s));
        QCOMPARE(en.guide->entriesFor(listed(u"Globo.br"_s, u"x"_s)).front().title, u"Morning"_s);
        // No text is marked as German, so the first one written is taken, here the English
        // description. A title is thus found for any language setting.
        const XmltvResult de =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow, u"de"_s));
        QCOMPARE(de.guide->entriesFor(listed(u"Globo.br"_s, u"x"_s)).front().description, u"Early"_s);

        // Two days later the morning is more than 12 hours gone; a week earlier everything is too far.
        const XmltvResult later =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow + 86400));
        // The clock now stands at 12:00 on 2 January, and the last programme ended at 15:00 the
        // day before, 21 hours earlier. The lookup must cope with a channel left without
        // programmes and give an empty list.
        QCOMPARE(later.stats.kept, 0);
        QVERIFY(later.guide->entriesFor(listed(u"Globo.br"_s, u"x"_s)).isEmpty());
        const XmltvResult before = XmltvReader::readBytes(
            std::string_view(xml.constData(), size_t(xml.size())), at(kNow - 7 * 86400));
        // Seen from a week earlier, the first programme is still 6 days and 22 hours ahead, so the
        // window is limited towards the future as well.
        QCOMPARE(before.stats.kept, 0);
    }

    // The rows go through the ways a channel can be found: by id as written, by id in other case,
    // then by display name. The names "Other" match nothing, so those rows cannot pass by way of
    // the name.
    void mapsChannels_data() {
        QTest::addColumn<std::optional<QString>>("tvgId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("firstTitle");
        QTest::newRow("tvg-id exactly") << std::optional<QString>(u"Globo.br"_s) << u"Other"_s << u"Manhã"_s;
        QTest::newRow("tvg-id ignoring case")
            << std::optional<QString>(u"GLOBO.BR"_s) << u"Other"_s << u"Manhã"_s;
        // The guide says "TV Globo HD" and the list says "TV GLOBO", so the match has to overlook
        // the case and the HD suffix as well.
        QTest::newRow("unknown id, display name")
            << std::optional<QString>(u"nope"_s) << u"TV GLOBO"_s << u"Manhã"_s;
        // The guide writes the name with an entity, so it has to be decoded before names are
        // compared; the list holds a plain ampersand.
        QTest::newRow("no id, display name with entity")
            << std::optional<QString>() << u"WORLD & NEWS"_s << u"Infos"_s;
        QTest::newRow("nothing matches") << std::optional<QString>(u"x.y"_s) << u"Canal 5"_s << QString();
    }
    void mapsChannels() {
        QFETCH(std::optional<QString>, tvgId);
        QFETCH(QString, name);
        QFETCH(QString, firstTitle);
        const QByteArray xml = sample();
        const XmltvResult r =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow));
        const QList<EpgEntry> entries = r.guide->entriesFor(listed(tvgId, name));
        // front() may not be called on an empty list, so no match is turned into a null string,
        // which is what the last row expects.
        QCOMPARE(entries.isEmpty() ? QString() : entries.front().title, firstTitle);
    }

    // The file arrives in pieces of any size, elements split anywhere, plain or gzip: the same guide.
    void streamsInPieces_data() {
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("gzip");
        // Four sizes, each plain and gzip, make eight rows. One byte at a time puts a break inside
        // every tag, entity and multi-byte character, while 1 << 20 exceeds the whole sample and
        // amounts to a single call.
        for (int piece : {1, 7, 64, 1 << 20})
            for (bool gzip : {false, true})
                QTest::newRow(qPrintable(u"%1 bytes%2"_s.arg(piece).arg(gzip ? u", gzip"_s : QString())))
                    << piece << gzip;
    }
    void streamsInPieces() {
        QFETCH(int, piece);
        QFETCH(bool, gzip);
        const QByteArray xml = sample();
        const QByteArray bytes = gzip ? LocalStore::gzipCompress(xml) : xml;
        XmltvReader reader(at(kNow));
        // The last piece is cut to what is left, so the reader is not given bytes past the end.
        // With 100 bytes and pieces of 64, it gets 64 and then 36.
        for (qsizetype i = 0; i < bytes.size(); i += piece)
            QVERIFY(reader.feed(bytes.constData() + i, size_t(std::min<qsizetype>(piece, bytes.size() - i))));
        // Only finish can tell a complete file from one that stopped early, because feed cannot
        // know whether more is coming.
        const XmltvResult r = reader.finish();
        QCOMPARE(r.status, XmltvStatus::ok);
        // The reference is read in one go from the plain text, even when the pieces were
        // compressed, so one comparison covers both the splitting and the unpacking.
        const XmltvResult whole =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow));
        QCOMPARE(r.stats.kept, whole.stats.kept);
        QCOMPARE(r.guide->entriesFor(listed(u"Globo.br"_s, u""_s)),
                 whole.guide->entriesFor(listed(u"Globo.br"_s, u""_s)));
    }

    void badFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<XmltvStatus>("status");
        QTest::addColumn<qint64>("kept");
        const QByteArray good = sample();
        QTest::newRow("an HTML error page")
            << QByteArray("<!DOCTYPE html><html><body>502 Bad Gateway</body></html>") << XmltvStatus::notXmltv
            << qint64(0);
        QTest::newRow("plain text") << QByteArray("Not found\n") << XmltvStatus::notXmltv << qint64(0);
        QTest::newRow("empty") << QByteArray() << XmltvStatus::notXmltv << qint64(0);
        QTest::newRow("JSON") << QByteArray("{\"tv\":[]}") << XmltvStatus::notXmltv << qint64(0);
        // The cut falls in the title of the second programme. The first is already complete and is
        // kept, the unfinished one is dropped, and the file counts as truncated, not broken.
        QTest::newRow("cut inside a programme")
            << good.left(good.indexOf("Jornal")) << XmltvStatus::truncated << qint64(1);
        // All five programmes are complete and only the closing tag is gone. That alone makes the
        // file truncated, but it costs no programme.
        QTest::newRow("cut before </tv>")
            << good.left(good.lastIndexOf("</tv>")) << XmltvStatus::truncated << qint64(5);
        // The third byte of a gzip header names the compression method, and deflate is 8. With
        // another value nothing can be unpacked, so the result is broken with no guide, in
        // contrast to a stream that merely ends early.
        QByteArray damaged = LocalStore::gzipCompress(good);
        damaged[2] = 9; // no such compression method
        QTest::newRow("damaged gzip") << damaged << XmltvStatus::broken << qint64(0);
        // Twelve bytes are the 8-byte gzip trailer and the last 4 of the compressed data. How many
        // programmes can still be read depends on how the text was packed, so the count is given
        // as -1, which the test takes as "do not check".
        QTest::newRow("gzip cut short")
            << LocalStore::gzipCompress(good).chopped(12) << XmltvStatus::truncated << qint64(-1);
        // The first has a start in an unsupported form, the second ends before it begins and the
        // third has an unreadable stop. The count of 1 leaves room only for D, whose times are
        // both readable and in order. One bad entry does not spoil the file.
        QTest::newRow("broken and reversed times")
            << QByteArray("<tv>") + programme("a", "2024-01-01 12:00", "20240101130000", "<title>A</title>") +
                   programme("a", "20240101130000", "20240101120000", "<title>B</title>") +
                   programme("a", "20240101120000", "garbage", "<title>C</title>") +
                   programme("a", "20240101120000", "20240101130000", "<title>D</title>") + "</tv>"
            << XmltvStatus::ok << qint64(1);
        // The guide takes the channel from the programme itself when no channel element announced
        // it, so such entries are not lost.
        QTest::newRow("programme of an undeclared channel")
            << QByteArray("<tv><channel id=\"a\"/>") +
                   programme("ghost", "20240101120000", "20240101130000", "<title>G</title>") + "</tv>"
            << XmltvStatus::ok << qint64(1);
        // A title of 17 MiB that is never closed has to be given up as broken. Called truncated,
        // it would mean the reader had gone on collecting the text until the input ended.
        QTest::newRow("an element that never ends")
            << QByteArray("<tv><programme start=\"20240101120000\" channel=\"a\"><title>") +
                   QByteArray(17 << 20, 'a')
            << XmltvStatus::broken << qint64(0);
    }
    void badFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(XmltvStatus, status);
        QFETCH(qint64, kept);
        const XmltvResult r =
            XmltvReader::readBytes(std::string_view(bytes.constData(), size_t(bytes.size())), at(kNow));
        QCOMPARE(r.status, status);
        if (kept >= 0) QCOMPARE(r.stats.kept, kept);
        // Only readable guides are handed on, and then only what was really read.
        QCOMPARE(bool(r.guide), status == XmltvStatus::ok || status == XmltvStatus::truncated);
    }

    // Declared entities are never expanded: a billion-laughs file is read in a moment, its entity left as
    // written, and the guide stays the size of what the file says.
    void entityBombIsInert() {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n <!ENTITY lol \"lol\">\n";
        // Each level refers ten times to the one below, so lol1 would stand for 10 copies of "lol"
        // and lol9 for 10 to the power of 9, about 3 GB of text if it were expanded. The lowest
        // entity has no number, hence the special case for i == 1.
        for (int i = 1; i <= 9; ++i) {
            xml += " <!ENTITY lol" + QByteArray::number(i) + " \"";
            for (int k = 0; k < 10; ++k)
                xml += "&lol" + (i == 1 ? QByteArray() : QByteArray::number(i - 1)) + ";";
            xml += "\">\n";
        }
        xml += "]>\n<tv>" + programme("a", "20240101120000", "20240101130000", "<title>&lol9;</title>") +
               "</tv>";
        const XmltvResult r =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow));
        QCOMPARE(r.status, XmltvStatus::ok);
        // The reference is kept letter for letter, which shows that the declaration was not used.
        // The memory bound that follows, a little over 1 MiB, would be passed long before the
        // ninth level was expanded.
        QCOMPARE(r.guide->entriesFor(listed(u"a"_s, u""_s)).front().title, u"&lol9;"_s);
        QVERIFY(r.guide->memoryBytes() < 64 * 1024 + (1 << 20));
    }

    // A programme from year 0000 to 9999 spans any window; it is damage, not a guide entry.
    void impossibleTimesAreNotKept() {
        // X has the two refused years and Y starts on 30 February, so only Z has usable times.
        // Were Y's date rolled over into March instead of refused, it would end before its start.
        const QByteArray xml =
            "<tv>" + programme("a", "00000101000000 +0000", "99991231235959 +0000", "<title>X</title>") +
            programme("a", "20240230110000 +0000", "20240101130000 +0000", "<title>Y</title>") +
            programme("a", "20240101110000 +0000", "20240101130000 +0000", "<title>Z</title>") + "</tv>";
        const XmltvResult r =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow));
        QCOMPARE(r.status, XmltvStatus::ok);
        QCOMPARE(titles(r.guide->entriesFor(listed(u"a"_s, u""_s))), QStringList{u"Z"_s});
    }

    // Programmes of one channel that share a start and give no end: closing each at the next later start
    // takes one pass, not one per programme. 100,000 of them once took minutes; the bound is only
    // there to tell linear from quadratic.
    void sharedStartsWithoutEndAreLinear() {
        constexpr int kCount = 100'000;
        QByteArray xml = "<tv>";
        // Reserves about 80 bytes per programme up front, so that building a text of several
        // megabytes does not copy it again and again.
        xml.reserve(kCount * 80);
        const QByteArray same = programme("a", "20240101120000", "", "<title>T</title>");
        for (int i = 0; i < kCount; ++i)
            xml += same;
        // The only later start in the channel. All the open programmes before it must be closed at
        // 13:00, which makes the reader look past every equal start to find it.
        xml += programme("a", "20240101130000", "20240101140000", "<title>Later</title>") + "</tv>";
        const QByteArray gz = LocalStore::gzipCompress(xml);
        QElapsedTimer clock;
        clock.start();
        const XmltvResult r =
            XmltvReader::readBytes(std::string_view(gz.constData(), size_t(gz.size())), at(kNow));
        // The time covers unpacking, parsing and closing the open ends. The limit is wide so that
        // a slow machine passes, and the measured milliseconds are printed on failure.
        QVERIFY2(clock.elapsed() < 20'000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(r.status, XmltvStatus::ok);
        const QList<EpgEntry> entries = r.guide->entriesFor(listed(u"a"_s, u""_s));
        // Programmes that are exactly alike are not merged: all 100,000 stay, plus the later one.
        // The first having the last one's start as its end shows that the closing reached back to
        // the beginning.
        QCOMPARE(entries.size(), kCount + 1);
        QCOMPARE(entries.front().end, entries.back().start);
    }

    // However many channels and programmes a file declares, the guide keeps at most its limits.
    void limitsHold() {
        QByteArray xml = "<tv>";
        for (int i = 0; i < 5; ++i)
            xml += "<channel id=\"c" + QByteArray::number(i) + "\"><display-name>C</display-name></channel>";
        for (int i = 0; i < 5; ++i)
            xml += programme("c" + QByteArray::number(i), "20240101120000", "20240101130000",
                             "<title>T</title>");
        xml += "</tv>";
        // Both limits are below the 5 channels and 5 programmes in the file, so each has to act.
        // The file is still read to its end with status ok, since reaching a limit is not an
        // error.
        XmltvOptions options = at(kNow);
        options.maxChannels = 3;
        options.maxProgrammes = 2;
        XmltvResult r =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), options);
        QCOMPARE(r.status, XmltvStatus::ok);
        // The stats count what the file contains, even beyond the limits, while kept and the
        // guide's channel list show what was stored: 2 programmes and 3 channels.
        QCOMPARE(r.stats.channels, 5);
        QCOMPARE(r.stats.programmes, 5);
        QCOMPARE(r.stats.kept, 2);
        QCOMPARE(r.guide->channels().size(), size_t(3));

        // Channels named only by programmes count against the same limit.
        xml = "<tv>";
        for (int i = 0; i < 10; ++i)
            xml += programme("p" + QByteArray::number(i), "20240101120000", "20240101130000",
                             "<title>T</title>");
        xml += "</tv>";
        // Raised well above the 10 programmes, so that only the channel limit can hold anything
        // back. Three channels are created from their programmes; the other seven find no place,
        // and their programmes are dropped with them.
        options.maxProgrammes = 100;
        r = XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), options);
        QCOMPARE(r.stats.kept, 3);
        QCOMPARE(r.guide->channels().size(), size_t(3));
    }

    // What a guide keeps is bounded in bytes, not only in programmes: each text is cut to what a screen
    // shows, and past the budget of all texts a programme keeps its title alone, then is not kept at all.
    void textsAreBoundedInBytes() {
        const QByteArray longTitle(10'000, 'T');
        const QByteArray longDesc(100'000, 'd');
        QByteArray xml = "<tv>" +
                         programme("a", "20240101120000", "20240101130000",
                                   "<title>" + longTitle + "</title><desc>" + longDesc + "</desc>") +
                         "</tv>";
        XmltvResult r =
            XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), at(kNow));
        QCOMPARE(r.status, XmltvStatus::ok);
        const EpgEntry cut = r.guide->entriesFor(listed(u"a"_s, u""_s)).front();
        // The lower bounds make sure that a long text is shortened and not dropped, the upper ones
        // that it is really cut. All letters are ASCII, so characters and bytes are the same
        // number here.
        QVERIFY2(cut.title.size() >= 100 && cut.title.size() <= 512,
                 qPrintable(QString::number(cut.title.size())));
        QVERIFY2(cut.description.size() >= 1000 && cut.description.size() <= 2048,
                 qPrintable(QString::number(cut.description.size())));

        // 2,000 programmes of about 2.5 KB of text each against a budget of 1 MB.
        xml = "<tv>";
        // 500 and 2000 bytes stay below the limits for a single text, so none is cut and only the
        // shared budget acts. 2,000 programmes would need 5,000,000 bytes against 1,048,576.
        const QByteArray inner =
            "<title>" + QByteArray(500, 't') + "</title><desc>" + QByteArray(2000, 'd') + "</desc>";
        for (int i = 0; i < 2000; ++i)
            xml += programme("c" + QByteArray::number(i % 20), "20240101120000", "20240101130000", inner);
        xml += "</tv>";
        XmltvOptions options = at(kNow);
        options.maxTextBytes = 1 << 20;
        r = XmltvReader::readBytes(std::string_view(xml.constData(), size_t(xml.size())), options);
        QCOMPARE(r.status, XmltvStatus::ok);
        qint64 textBytes = 0, titleOnly = 0, full = 0;
        for (const XmltvGuide::GuideChannel& c : r.guide->channels())
            for (size_t i = 0; i < c.programmes.size(); ++i) {
                const EpgEntry e = r.guide->entryAt(c, i);
                // The budget drops a description as a whole but leaves a kept title at its full
                // length, so a programme counts either as full or as title only.
                QCOMPARE(e.title.size(), 500);
                textBytes += e.title.size() + e.description.size();
                (e.description.isEmpty() ? titleOnly : full) += 1;
            }
        QVERIFY2(textBytes <= options.maxTextBytes, qPrintable(QString::number(textBytes)));
        // At 2,500 bytes each, at most 419 programmes fit with both texts, and the bound of 300
        // leaves room for other bookkeeping. At least one must show the middle stage, a title
        // without its description.
        QVERIFY(full > 300 && titleOnly > 0);
        QVERIFY(r.stats.kept < 2000);
        // Counts the records and indexes along with the texts, so the limit is a multiple of the
        // text budget: three times 1 MiB.
        QVERIFY2(r.guide->memoryBytes() < 3 * options.maxTextBytes,
                 qPrintable(QString::number(r.guide->memoryBytes())));
    }

    // Any guide file of the corpus, present or added later, reads whole.
    void anyCorpusFileReads() {
        int files = 0;
        QDirIterator it(test::corpusDir() + u"/xmltv"_s, {u"*.xml"_s, u"*.xml.gz"_s}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            // The clock is far from the dates of some files, so nothing is asked about kept
            // programmes. The counts of channels and programmes are taken before the window
            // applies and hold for any date.
            const XmltvResult r = XmltvReader::readFile(path, at(kNow));
            QVERIFY2(r.status == XmltvStatus::ok, qPrintable(path));
            QVERIFY2(r.stats.channels > 0 && r.stats.programmes > 0, qPrintable(path));
            ++files;
        }
        // Without this, an empty or wrongly set corpus folder would let the test pass with the
        // loop never entered.
        QVERIFY(files >= 3);
    }

    // The real guide files of the corpus, read around the day they were made.
    void everyCorpusFile_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("channels");
        QTest::addColumn<qint64>("programmes");
        // Each file has its own clock, because the window is measured from it; with one shared
        // date, most of these programmes would lie outside and be dropped.
        QTest::addColumn<QString>("now");
        QTest::addColumn<qint64>("kept");
        const QString dir = test::corpusDir() + u"/xmltv/"_s;
        // Channels and programmes are what the file contains, kept is what remains after reading.
        // Here 13 of 14 programmes stay, while the next file keeps all 32.
        QTest::newRow("dstv") << dir + u"iptv-org-epg_dstv.com.zw.epg.xml"_s << qint64(1) << qint64(14)
                              << u"2022-01-10T12:00:00Z"_s << qint64(13);
        QTest::newRow("magticom") << dir + u"iptv-org-epg_magticom.ge.epg.xml"_s << qint64(1) << qint64(32)
                                  << u"2022-01-10T12:00:00Z"_s << qint64(32);
        // Its one programme has no end and no programme after it: nothing to show.
        QTest::newRow("xmltv sample") << dir + u"xmltv-project_t-data_test.xml"_s << qint64(2) << qint64(1)
                                      << u"2000-06-03T16:00:00Z"_s << qint64(0);
    }
    void everyCorpusFile() {
        QFETCH(QString, path);
        QFETCH(qint64, channels);
        QFETCH(qint64, programmes);
        QFETCH(QString, now);
        QFETCH(qint64, kept);
        const XmltvResult r =
            XmltvReader::readFile(path, at(QDateTime::fromString(now, Qt::ISODate).toSecsSinceEpoch()));
        QCOMPARE(r.status, XmltvStatus::ok);
        QCOMPARE(r.stats.channels, channels);
        QCOMPARE(r.stats.programmes, programmes);
        QCOMPARE(r.stats.kept, kept);
        // Each kept programme is a usable guide entry.
        for (const auto& c : r.guide->channels())
            for (size_t i = 0; i < c.programmes.size(); ++i) {
                const EpgEntry e = r.guide->entryAt(c, i);
                // The end may be one the reader filled in from the next programme, so it is
                // checked like a written one. An entry of no length or without a title would leave
                // a screen nothing to draw.
                QVERIFY(e.end > e.start);
                QVERIFY(!e.title.isEmpty());
            }
    }
};

// Starts with a core application only, since reading guides needs no window system; the tests also
// run on a machine without a display.
QTEST_GUILESS_MAIN(TestXmltvGuide)
#include "test_xmltv_guide.moc"
