/*
 * Builds a made-up TV, film and series catalog in memory from fixed tables and a seeded number
 * generator. The DemoCatalog constructor fills the public lists once; after that the lookups
 * search them by id and guide() works out a channel's schedule on request without storing it. One
 * generator is shared by films and then series, so adding, removing or reordering a draw changes
 * the values that come after it. The text tables hold UTF-8 and become QString while the lists are
 * filled.
 */
#include "demo_catalog.h"

#include <array>

namespace orbanix::demo {

namespace {

// A small deterministic generator, so the demo looks the same on every start.
class Lcg {
public:
    explicit Lcg(quint32 seed) : state_(seed) {}
    quint32 next() {
        // Unsigned arithmetic wraps at 32 bits, which is the generator's modulus. The low 8 bits
        // repeat quickly in such a generator, so they are dropped and results span 24 bits.
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // Gives 0 to n - 1; n must be above zero because it is the divisor.
    int below(int n) { return int(next() % quint32(n)); }

private:
    quint32 state_;
};

const std::array kLiveCategories = {
    std::pair{"1", "Notícias"},     std::pair{"2", "Esportes"},      std::pair{"3", "Filmes e Séries"},
    std::pair{"4", "Infantil"},     std::pair{"5", "Documentários"}, std::pair{"6", "Música"},
    std::pair{"7", "Adultos +18"},
};

// Each pair is a category id from kLiveCategories and a channel name. Position decides the
// channel's number, id and archive flag, so inserting a row in the middle renumbers the ones after
// it.
const std::array kChannelNames = {
    // Notícias
    std::pair{"1", "Orbe News HD"}, std::pair{"1", "Jornal 24h"}, std::pair{"1", "Canal Economia"},
    std::pair{"1", "Mundo Agora FHD"}, std::pair{"1", "Notícias Regionais SP"},
    // Esportes
    std::pair{"2", "Arena Sports HD"}, std::pair{"2", "Arena Sports 2 HD"}, std::pair{"2", "Futebol Total"},
    std::pair{"2", "Motor Channel"}, std::pair{"2", "Tênis & Cia"}, std::pair{"2", "Esporte Radical 4K"},
    // Filmes e Séries
    std::pair{"3", "Cine Clássico"}, std::pair{"3", "Cine Ação HD"}, std::pair{"3", "Séries Max"},
    std::pair{"3", "Comédia 24h"}, std::pair{"3", "Suspense Channel"},
    // Infantil
    std::pair{"4", "Kids Planet"}, std::pair{"4", "Desenhos Toon"}, std::pair{"4", "Baby Nature"},
    // Documentários
    std::pair{"5", "Natureza Viva"}, std::pair{"5", "História em Foco"}, std::pair{"5", "Ciência & Tech"},
    std::pair{"5", "Viagens pelo Mundo"},
    // Música
    std::pair{"6", "Hits Brasil"}, std::pair{"6", "Rock Station"}, std::pair{"6", "Jazz Lounge"},
    std::pair{"6", "Samba & Pagode"},
    // Adultos
    std::pair{"7", "Late Night XXX"}, std::pair{"7", "Adult Prime"},
};

// The constructor computes ids 10 to 16 by arithmetic, so these ids must stay in step with that
// formula.
const std::array kMovieCategories = {
    std::pair{"10", "Lançamentos"}, std::pair{"11", "Ação"},    std::pair{"12", "Comédia"},
    std::pair{"13", "Drama"},       std::pair{"14", "Animação"}, std::pair{"15", "Ficção Científica"},
    std::pair{"16", "Adulto"},
};

// The constructor indexes this table and kTitleEnds modulo 10, so neither may have fewer than ten
// entries.
const std::array kTitleStarts = {"O Último", "A Grande", "Noite de", "Além do", "Segredo de",
                                 "Operação", "Corrida", "Luz de",    "Sombras em", "Jornada"};
const std::array kTitleEnds = {"Horizonte", "Verão", "Inverno", "Atlântico", "Amanhã",
                               "Fogo",      "Cristal", "Oriente", "Cidade",   "Estrelas"};
const std::array kGenres = {"Ação", "Comédia", "Drama", "Animação", "Ficção Científica", "Suspense"};

const std::array kSeriesCategories = {
    std::pair{"20", "Séries Nacionais"}, std::pair{"21", "Séries Internacionais"}, std::pair{"22", "Animes"},
    std::pair{"23", "Documentais"},
};

const std::array kSeriesNames = {
    "Fronteira Norte", "Casa das Marés", "Código Azul",     "Os Vizinhos",   "Rota 66",
    "Mistérios do Sul", "Capital",       "Horizonte Zero",  "Ilha Perdida",  "Laços de Família",
    "Nave Estelar",    "Samurai Urbano", "Planeta Oceano",  "Reino Animal",  "Detetive Lima",
    "Hospital Central", "A Fazenda Velha", "Turma do Bairro",
};

const std::array kProgrammeTitles = {"Jornal da Manhã", "Esporte Total", "Sessão da Tarde", "Documentário Especial",
                                     "Programa de Auditório", "Telejornal", "Filme da Noite", "Debate Aberto",
                                     "Desenho Animado", "Música ao Vivo", "Série Inédita", "Revista Semanal"};

} // namespace

DemoCatalog::DemoCatalog() {
    Lcg rng(20261216);
    // A fixed date rather than the current time keeps the added and modified stamps equal between
    // runs.
    const qint64 base = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();

    for (auto [id, name] : kLiveCategories) liveCategories.push_back({QString::fromUtf8(id), QString::fromUtf8(name)});
    int num = 1;
    for (auto [cat, name] : kChannelNames) {
        const int id = 1000 + num;
        // Every third channel has no archive: numbers 1 and 2 have one, 3 does not.
        channels.push_back({id, num, QString::fromUtf8(name), QString::fromUtf8(cat), num % 3 != 0});
        ++num;
    }

    for (auto [id, name] : kMovieCategories) movieCategories.push_back({QString::fromUtf8(id), QString::fromUtf8(name)});
    for (int i = 0; i < 140; ++i) {
        // Every seventh film goes to category 16, the rest cycle through 10 to 15: i = 6 gives 16,
        // i = 7 gives 11.
        const QString cat = QString::number(10 + (i % 7 == 6 ? 6 : i % 6));
        const int year = 1995 + rng.below(31);
        // Adding i / 10 shifts the endings by one for each block of ten, so the first 100 pairs
        // differ: i = 0 gives "O Último Horizonte", i = 10 gives "O Último Verão".
        QString name = QStringLiteral("%1 %2").arg(QString::fromUtf8(kTitleStarts[size_t(i % 10)]),
                                                   QString::fromUtf8(kTitleEnds[size_t((i / 10 + i) % 10)]));
        // From i = 100 the pairs repeat, so a sequel number tells them apart: 100 gets 2, 110 gets
        // 3.
        if (i >= 100) name += QStringLiteral(" %1").arg(i / 10 - 8);
        if (cat == u"16") name = QStringLiteral("Noite Adulta %1").arg(i);
        name += QStringLiteral(" (%1)").arg(year);
        // A few providers repeat the year; the player cleans that up.
        if (i % 17 == 0) name += QStringLiteral(" (%1)").arg(year);
        // Braced values are evaluated left to right, which fixes the order of the draws for rating
        // (5.0 to 9.9), genre and minutes (80 to 149). Each film is dated two days before the
        // previous one.
        movies.push_back({5000 + i, name, cat, double(50 + rng.below(50)) / 10.0, base - qint64(i) * 86400 * 2,
                          QString::fromUtf8(kGenres[size_t(rng.below(int(kGenres.size())))]), year,
                          80 + rng.below(70)});
    }

    for (auto [id, name] : kSeriesCategories)
        seriesCategories.push_back({QString::fromUtf8(id), QString::fromUtf8(name)});
    // Runs on across seasons and series, so an episode id is unique in the whole catalog.
    int episodeId = 90000;
    for (size_t i = 0; i < kSeriesNames.size(); ++i) {
        DemoSeries s{int(7000 + i), QString::fromUtf8(kSeriesNames[i]), QString::number(20 + int(i % 4)),
                     double(60 + rng.below(40)) / 10.0, base - qint64(i) * 86400 * 5,
                     QString::fromUtf8(kGenres[size_t(rng.below(int(kGenres.size())))]), 2010 + rng.below(16), {}};
        const int seasons = 1 + int(i % 3);
        for (int season = 1; season <= seasons; ++season) {
            // Four to eight episodes, so each season has at least one code title such as "S01E04".
            const int count = 4 + rng.below(5);
            for (int e = 1; e <= count; ++e) {
                // Some providers only send codes as titles; keep a few of those.
                const QString title = (e % 4 == 0) ? QStringLiteral("S%1E%2").arg(season, 2, 10, QChar(u'0')).arg(e, 2, 10, QChar(u'0'))
                                                   : QStringLiteral("Capítulo %1").arg(e);
                s.episodes.push_back({episodeId++, season, e, title});
            }
        }
        series.push_back(std::move(s));
    }
}

// The pointer refers into the public vector, so it holds only while that vector is left unchanged;
// an unknown id gives nullptr. The film and series lookups work the same way.
const DemoChannel* DemoCatalog::channel(int id) const {
    for (const auto& c : channels)
        if (c.id == id) return &c;
    return nullptr;
}

const DemoMovie* DemoCatalog::movie(int id) const {
    for (const auto& m : movies)
        if (m.id == id) return &m;
    return nullptr;
}

const DemoSeries* DemoCatalog::findSeries(int id) const {
    for (const auto& s : series)
        if (s.id == id) return &s;
    return nullptr;
}

std::vector<DemoProgramme> DemoCatalog::guide(const DemoChannel& channel, const QDateTime& now) const {
    std::vector<DemoProgramme> out;
    const qint64 nowSecs = now.toSecsSinceEpoch();
    // Rounds down to the half hour, then goes back a day: at 10:10 UTC the guide starts at 10:00
    // the day before.
    qint64 t = nowSecs - nowSecs % 1800 - 24 * 3600;
    // Seeding with the channel id gives the same titles and lengths on each call for that channel.
    Lcg rng(quint32(channel.id));
    while (t < nowSecs + 24 * 3600) {
        // Lengths of 30, 60 or 90 minutes keep each start on a half hour. The last programme may
        // end beyond the 24-hour limit, since only its start is tested.
        const qint64 length = 1800 * (1 + rng.below(3));
        const auto title = QString::fromUtf8(kProgrammeTitles[size_t(rng.below(int(kProgrammeTitles.size())))]);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(t);
        const QDateTime end = QDateTime::fromSecsSinceEpoch(t + length);
        // Only a programme that has already ended, on a channel with an archive, is marked
        // archived; the one now running is not.
        out.push_back({title,
                       QStringLiteral("%1 em %2: uma edição com convidados, reportagens e muito mais.")
                           .arg(title, channel.name),
                       start, end, channel.archive && t + length < nowSecs});
        t += length;
    }
    return out;
}

} // namespace orbanix::demo
