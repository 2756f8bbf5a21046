// Programme guide: a get_simple_data_table answer of 500 programmes parsed and turned into a guide, and
// the catch-up selection the channel detail screen asks for.

#include "models/epg.h"

#include <benchmark/benchmark.h>

using namespace orbanix;

namespace {

// Two-hour programmes around now, titles and descriptions in Base64 as providers send them.
QByteArray generateAnswer(int programmes, qint64 firstStart) {
    QByteArray out = "{\"epg_listings\":[";
    for (int i = 0; i < programmes; ++i) {
        // Slots are half an hour long and laid end to end, so 500 of them cover 250 hours: from
        // five days back, programmes 0 to 239 start before now, 240 starts at now, and the last
        // ends about 5.4 days ahead.
        const qint64 start = firstStart + qint64(i) * 1800;
        const QByteArray title =
            QByteArray("Jornal da Noite ") + QByteArray::number(i) + " \xE2\x80\x94 Edi\xC3\xA7\xC3\xA3o";
        // The literal is split after \xAD because the "c" that follows is a hex digit and would be
        // read as part of the escape.
        const QByteArray description = QByteArray("As not\xC3\xAD"
                                                  "cias do dia com an\xC3\xA1"
                                                  "lise e entrevistas ao vivo, programa ") +
                                       QByteArray::number(i);
        // The comma goes before each listing but the first, so the array stays valid JSON, even
        // with no programmes.
        if (i) out += ',';
        // The start and end texts are the same in each listing; only the timestamps follow the
        // slot. Odd programmes are flagged as archived, so 120 of the 240 past ones are.
        out += "{\"id\":\"" + QByteArray::number(341731 + i) + "\",\"epg_id\":\"4720\",\"title\":\"" +
               title.toBase64() +
               "\",\"lang\":\"\",\"start\":\"2026-09-14 00:00:00\",\"end\":\"2026-09-14 "
               "00:30:00\",\"description\":\"" +
               description.toBase64() + "\",\"channel_id\":\"Canal.br\",\"start_timestamp\":\"" +
               QByteArray::number(start) + "\",\"stop_timestamp\":\"" + QByteArray::number(start + 1800) +
               "\",\"now_playing\":0,\"has_archive\":" + (i % 2 ? "1" : "0") + "}";
    }
    out += "]}";
    return out;
}

// Read once, so the generated answer and the catch-up selection share one instant however long the
// run takes.
const qint64 kNow = QDateTime::currentSecsSinceEpoch();

void BM_GuideFromAnswer(benchmark::State& state) {
    const QByteArray answer = generateAnswer(int(state.range(0)), kNow - 5 * 86400);
    for (auto _ : state) {
        // Parsing is inside the loop, so the time covers both the JSON and the guide built from
        // it.
        const auto doc = json::Document::parse(answer);
        ChannelGuide guide = ChannelGuide::fromXtream(QStringLiteral("1"), doc->root());
        benchmark::DoNotOptimize(guide.entries.data());
    }
    state.SetBytesProcessed(state.iterations() * answer.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GuideFromAnswer)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_GuideArchivedByDay(benchmark::State& state) {
    const QByteArray answer = generateAnswer(int(state.range(0)), kNow - 5 * 86400);
    // Parsed and built once before the loop, which leaves only the selection on the clock.
    const auto doc = json::Document::parse(answer);
    const ChannelGuide guide = ChannelGuide::fromXtream(QStringLiteral("1"), doc->root());
    const QDateTime now = QDateTime::fromSecsSinceEpoch(kNow);
    for (auto _ : state) {
        QList<GuideDay> days = guide.archivedByDay(7, now);
        benchmark::DoNotOptimize(days.data());
    }
}
BENCHMARK(BM_GuideArchivedByDay)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

