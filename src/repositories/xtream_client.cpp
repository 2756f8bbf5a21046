/*
 * Sends requests to a provider panel's HTTP API and turns the answers into account, catalogue and
 * guide records. Every request goes through _get, which takes a connection slot, watches the reply
 * for stalls and cancels, retries when the provider asks for a pause and maps failures to
 * exceptions. The raw bytes then go to a worker thread, where they are decoded, parsed and
 * converted; an exception there travels back as a pointer and is rethrown in the waiting
 * coroutine. _get and lists hold the control and the gate through QPointers, since either may be
 * destroyed while they are suspended.
 */
#include "repositories/xtream_client.h"

#include "shared/json_utils.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

namespace orbanix {

namespace {

const QString kTimedOut = QStringLiteral("O servidor não respondeu no tempo esperado.");
// Ends in a colon and a space because the cause is appended to it.
const QString kNetworkFailure = QStringLiteral("Falha de rede ao falar com o servidor: ");
const QString kCredentialsRefused = QStringLiteral("Servidor recusou as credenciais.");
const QString kEmptyBody = QStringLiteral("Servidor respondeu vazio.");
const QString kNotJson = QStringLiteral("Resposta do servidor não é JSON válido.");
const QString kUnexpectedAuth = QStringLiteral("Resposta inesperada na autenticação.");
const QString kNoAccountData = QStringLiteral("Servidor não devolveu dados da conta.");
const QString kUserRefused = QStringLiteral("Usuário ou senha recusados.");
const QString kTooManyConnections =
    QStringLiteral("O provedor recusou o pedido: esta conta já está com o máximo de conexões abertas. "
                   "Feche o que estiver assistindo em outro aparelho e tente de novo.");

// deleteLater rather than delete: the coroutine that owns the reply may be resumed from one of the
// reply's own signals, where deleting it at once would pull the object from under its caller.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (reply) reply->deleteLater();
    }
};

// Watches one reply: every byte that comes restarts the stall timer and is told to the control; a cancel
// or a stall aborts the reply, from the event loop, never inside a signal of its own.
struct ReplyWatch {
    // The timer is a child of the reply and dies with it, which is why the member is a QPointer.
    ReplyWatch(QNetworkReply* reply, QPointer<SyncControl> control, std::chrono::milliseconds stallLimit)
        : timer(new QTimer(reply)) {
        timer->setSingleShot(true);
        timer->setInterval(stallLimit);
        auto abortLater = [reply] {
            // abort() emits finished() before it returns, so a direct call could resume the
            // waiting coroutine in the middle of the handler that asked for the abort.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        QObject::connect(timer, &QTimer::timeout, reply, [this, abortLater] {
            stalled = true;
            abortLater();
        });
        QTimer* t = timer;
        // Headers count as a sign of life too, not just body bytes. The timer is the context
        // object, so both connections end with it.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, t, [t] { t->start(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, t,
                         [t, control](qint64 received, qint64 total) {
                             t->start();
                             if (control) control->received(received, total);
                         });
        if (control)
            cancel = QObject::connect(control, &SyncControl::cancelRequested, reply, [this, abortLater] {
                cancelled = true;
                abortLater();
            });
        // Started before anything has arrived, so a server that accepts the request and never
        // answers is also a stall.
        timer->start();
    }
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;
    ~ReplyWatch() { stop(); }
    // May run twice, once from _get and again from the destructor. It has to run before the flags
    // go away, because the timeout and cancel handlers write to them through `this`.
    void stop() {
        QObject::disconnect(cancel);
        if (timer) timer->stop();
    }

    QPointer<QTimer> timer;
    QMetaObject::Connection cancel;
    // An abort looks like any other failed reply, so these flags are how _get tells a stall or a
    // cancel from a network failure.
    bool stalled = false;
    bool cancelled = false;
};

// Seconds a Retry-After asks for: a number of seconds or an HTTP date; none when absent or unreadable.
std::optional<qint64> retryAfterSeconds(const QByteArray& header) {
    const QByteArray value = header.trimmed();
    if (value.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    // A plain number wins over a date, and a negative one counts as unreadable: "120" gives 120,
    // "-5" gives none. Without a value _get gives up instead of inventing a delay.
    if (ok) return seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!at.isValid()) return std::nullopt;
    // A date already past gives 0, which means retry at once.
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(at));
}

// Panels that refuse a request for the account's connection limit say so in the body.
bool refusesConnections(const QByteArray& body) {
    // Looks at the first 4096 bytes, enough for an error message without scanning a large page.
    // Lower-casing makes "Max Connections" match "max connection"; the spelling with an underscore
    // needs its own test.
    const QByteArray text = body.left(4096).toLower();
    return text.contains("max connection") || text.contains("maximum connection") ||
           text.contains("too many connection") || text.contains("connection limit") ||
           text.contains("max_connections");
}

// Waits `delay`, or less when `control` is cancelled meanwhile (then throws SyncCancelled).
QCoro::Task<void> pause(std::chrono::milliseconds delay, QPointer<SyncControl> control) {
    // A promise stands for "time is up or cancelled", so that one co_await covers both events.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const auto finish = [done] {
        // The timer and the cancel can both fire; the second one finds the future finished and
        // does nothing.
        if (!done->future().isFinished()) done->finish();
    };
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, finish);
    // The local timer is the context object, so this connection goes away with the coroutine frame
    // and a later cancel finds nothing to call.
    if (control) QObject::connect(control, &SyncControl::cancelRequested, &timer, finish);
    timer.start(delay);
    const QFuture<void> waited = done->future();
    co_await waited;
    // Either event wakes the wait; this check tells a cancel from a delay that simply ran out.
    if (control) control->throwIfCancelled();
}

// White space as a trim of the decoded text removes it: Unicode spaces and the byte-order mark.
bool isTrimmedSpace(char32_t cp) {
    // U+FEFF is a format character, not a space, to QChar::isSpace, so it is tested by itself.
    return cp == 0xFEFF || QChar::isSpace(cp);
}

// Code point starting at `i` of valid UTF-8, and its length.
std::pair<char32_t, int> utf8At(std::string_view s, size_t i) {
    // Expects `i` at a lead byte of text already validated, since the following bytes are read
    // without a bounds check. Example: C3 A9 has length 2, the mask 0x3F >> 1 = 0x1F leaves 3, and
    // (3 << 6) | 0x29 = 0xE9, the letter é.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t cp = b & (0x3F >> (len - 1));
    for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    return {cp, len};
}

// Trims valid UTF-8 without decoding the whole text.
std::string_view trimUtf8(std::string_view s) {
    while (!s.empty()) {
        const auto [cp, len] = utf8At(s, 0);
        if (!isTrimmedSpace(cp)) break;
        s.remove_prefix(size_t(len));
    }
    while (!s.empty()) {
        size_t start = s.size() - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character. A
        // final EF BB BF is met at BF, passes BB and stops at EF, so the whole mark is removed at
        // once.
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        if (!isTrimmedSpace(utf8At(s, start).first)) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

// Expects text already trimmed: a body of nothing but white space must arrive here empty to be
// reported as an empty answer and not as bad JSON.
json::Document parseTrimmed(std::string_view text) {
    if (text.empty()) throw XtreamException(kEmptyBody);
    std::optional<json::Document> doc = json::Document::parse(text);
    if (!doc) throw XtreamException(kNotJson);
    return std::move(*doc);
}

// The UTF-8 text of a decoded body, trimmed like the body itself; `storage` keeps it.
std::string_view trimmedUtf8(const QString& text, QByteArray& storage) {
    QString trimmed = text.trimmed();
    // Marks and spaces can alternate, so trimming repeats until neither end has a mark: mark,
    // space, mark, "[]" takes two rounds to become "[]".
    while (trimmed.startsWith(QChar(0xFEFF)) || trimmed.endsWith(QChar(0xFEFF))) {
        if (trimmed.startsWith(QChar(0xFEFF))) trimmed.remove(0, 1);
        if (trimmed.endsWith(QChar(0xFEFF))) trimmed.chop(1);
        trimmed = trimmed.trimmed();
    }
    storage = trimmed.toUtf8();
    // The view points into `storage`, which the caller must keep unchanged for as long as it uses
    // the text.
    return std::string_view(storage.constData(), size_t(storage.size()));
}

struct MediaType {
    QByteArray type;                   // lower-cased, without parameters
    std::optional<QByteArray> charset; // as named
};

// Example: `Text/JSON; Charset="UTF-8"` gives type "text/json" and charset "UTF-8". An empty
// header gives an empty type and no charset; if charset is named twice, the last one stands.
MediaType parseContentType(const QByteArray& header) {
    MediaType m;
    const QList<QByteArray> parts = header.split(';');
    m.type = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset") continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        // The size test keeps a lone quote, which both starts and ends the value, from being taken
        // for a quoted pair.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        m.charset = value.trimmed();
    }
    return m;
}

bool isUtf8Name(const QByteArray& name) {
    const QByteArray n = name.toLower();
    return n == "utf-8" || n == "utf8";
}

// ASCII is grouped here because it is a subset of ISO-8859-1; a stray byte above 0x7F then still
// becomes a character instead of an error.
bool isLatin1Name(const QByteArray& name) {
    const QByteArray n = name.toLower();
    return n == "iso-8859-1" || n == "iso8859-1" || n == "latin1" || n == "latin-1" || n == "l1" ||
           n == "us-ascii" || n == "ascii";
}

// Validation comes first because trimUtf8 relies on well-formed sequences. The result is a view
// into `body`, with nothing copied, so the body must outlive it.
std::string_view utf8Text(const QByteArray& body) {
    if (!simdjson::validate_utf8(body.constData(), size_t(body.size())))
        throw ResponseDecodeError("FormatException: a resposta não é UTF-8 válido.");
    return trimUtf8(std::string_view(body.constData(), size_t(body.size())));
}

// Cannot fail on any input, since each byte is a character in ISO-8859-1; this makes it the last
// resort of decodedText.
std::string_view latin1Text(const QByteArray& body, QByteArray& storage) {
    return trimmedUtf8(QString::fromLatin1(body), storage);
}

// The JSON text of a body as received (bytes and Content-Type): the body's own bytes when they are UTF-8,
// else their conversion, kept in `storage`.
std::string_view decodedText(const QByteArray& body, const QByteArray& contentType, QByteArray& storage) {
    // The order of trust is the named charset, then the JSON media type, then the bytes
    // themselves. The view returned may point into `body` or into `storage`, so both must stay
    // alive while it is read.
    const MediaType media = parseContentType(contentType);
    if (media.charset) {
        if (isUtf8Name(*media.charset)) return utf8Text(body);
        if (isLatin1Name(*media.charset)) return latin1Text(body, storage);
        // Other charsets are looked up by name in Qt. A known one must decode without errors,
        // while an unknown name falls through to ISO-8859-1.
        QStringDecoder decoder(media.charset->constData());
        if (decoder.isValid()) {
            const QString text = decoder.decode(body);
            if (decoder.hasError())
                throw ResponseDecodeError("FormatException: a resposta não é válida em " +
                                          media.charset->toStdString() + ".");
            return trimmedUtf8(text, storage);
        }
        return latin1Text(body, storage);
    }
    // JSON without a charset is held to UTF-8: invalid bytes throw here instead of being read as
    // ISO-8859-1.
    if (media.type == "application/json") return utf8Text(body);
    // Without a named charset the answer is ISO-8859-1, unless it reads as UTF-8 (what JSON is written in):
    // reading UTF-8 as ISO-8859-1 would garble every accented name.
    if (simdjson::validate_utf8(body.constData(), size_t(body.size()))) return utf8Text(body);
    return latin1Text(body, storage);
}

// Reads the sequence of objects of a list answer (anything else is no items) through `fromJson`, keeping
// the provider's order.
template <typename Record> QList<Record> recordsFrom(json::Ref answer) {
    QList<Record> out;
    if (!answer.isArray()) return out;
    // The size counts elements that are not objects too, so it is an upper bound for the records
    // kept.
    out.reserve(qsizetype(answer.size()));
    answer.forEachElement([&](json::Ref item) {
        if (item.isObject()) out.append(Record::fromJson(item));
    });
    return out;
}

// recordsFrom of the decoded body, without the parsed form of the whole list ever existing at once.
template <typename Record>
QList<Record> recordsFromBody(const QByteArray& body, const QByteArray& contentType) {
    // Declared before the reader because the text being parsed may live in it.
    QByteArray storage;
    const std::string_view text = decodedText(body, contentType, storage);
    if (text.empty()) throw XtreamException(kEmptyBody);
    QList<Record> out;
    TextPool texts;
    json::StreamReader reader;
    // Told the number of elements ahead, so that a long list does not regrow step by step.
    const auto count = [&](std::size_t n) { out.reserve(qsizetype(n)); };
    const auto element = [&](json::Ref item) {
        if (!item.isObject()) return;
        // Categories are built without the pool; the other record types share one pool for the
        // whole list.
        if constexpr (std::is_same_v<Record, ContentCategory>)
            out.append(Record::fromJson(item));
        else
            out.append(Record::fromJson(item, &texts));
    };
    // Takes an answer handed over as a whole. It assigns instead of appending, so nothing gathered
    // by `element` is doubled, and an answer that is not a list ends as an empty one.
    const auto whole = [&](json::Ref root) { out = recordsFrom<Record>(root); };
    if (reader.readArray(text, count, element, whole) != json::StreamReader::Result::read)
        throw XtreamException(kNotJson);
    return out;
}

// PHP panels encode an empty map as an empty list: that counts as an empty object.
bool isEmptyList(json::Ref v) {
    return v.isArray() && v.size() == 0;
}

// Copies the member by writing it out and parsing it again, so the account data owns its document
// and does not depend on the answer's, which ends with the conversion. Null and an empty list
// become "{}"; other values that are not objects throw.
std::shared_ptr<const json::Document> objectCopy(json::Ref member, const char* name) {
    if (!member.isNull() && !member.isObject() && !isEmptyList(member))
        throw RecordTypeError("Resposta inesperada do servidor: \"" + std::string(name) +
                              "\" não é um objeto.");
    const std::string text = member.isObject() ? member.toJson() : std::string("{}");
    return std::make_shared<const json::Document>(*json::Document::parse(text));
}

// Result of a worker job, with one of the two set. It is passed by shared pointer, so reading it
// from the future copies a pointer and not a whole catalogue.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

} // namespace

// The text is stored as UTF-8 and message() reads it back as UTF-8; the two must stay matched or
// accented messages are garbled.
XtreamException::XtreamException(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString XtreamException::message() const {
    return QString::fromUtf8(what());
}

QString XtreamException::toString() const {
    return u"XtreamException: "_qs + message();
}

// The deadline limits bounded requests only; the stall limit in _get applies to all of them.
XtreamClient::XtreamClient(QNetworkAccessManager* network, std::chrono::milliseconds responseDeadline)
    : network_(network)
    , deadline_(responseDeadline) {}

// `storage` ends with this call, so the text has to be parsed here and cannot be returned as a
// view.
json::Document XtreamClient::decodeBody(const QByteArray& body, const QByteArray& contentType) {
    QByteArray storage;
    return parseTrimmed(decodedText(body, contentType, storage));
}

// The checks go from shape to content: not an object, no user data, refused login, then a blocked
// status. The first that fails decides the message shown.
XtreamAccountInfo XtreamClient::accountFrom(json::Ref answer) {
    if (!answer.isObject()) throw XtreamException(kUnexpectedAuth);
    XtreamAccountInfo info;
    info.userInfoDoc = objectCopy(answer["user_info"], "user_info");
    info.serverInfoDoc = objectCopy(answer["server_info"], "server_info");
    const json::Ref user = info.userInfo();
    // objectCopy turns a missing user_info into an empty object, so this one test covers missing,
    // null, empty list and empty object.
    if (user.size() == 0) throw XtreamException(kNoAccountData);
    // Compared as text, so the check does not depend on whether the panel sends the flag as a
    // number or a string.
    if (asString(user["auth"]) == u"0") throw XtreamException(kUserRefused);
    const QString status = asString(user["status"]).toLower();
    // A deny list: a status not named here, or none at all, lets the account in. The comparison is
    // on lower-cased text, so "Banned" matches.
    if (status == u"banned" || status == u"disabled" || status == u"expired")
        throw XtreamException(u"Esta conta está \""_qs + status + u"\" no servidor."_qs);
    return info;
}

// These four work on their arguments and locals alone, which lets lists run several at once on
// worker threads.
QList<ContentCategory> XtreamClient::categoriesFromBody(const QByteArray& body,
                                                        const QByteArray& contentType) {
    return recordsFromBody<ContentCategory>(body, contentType);
}
QList<Channel> XtreamClient::channelsFromBody(const QByteArray& body, const QByteArray& contentType) {
    return recordsFromBody<Channel>(body, contentType);
}
QList<Movie> XtreamClient::moviesFromBody(const QByteArray& body, const QByteArray& contentType) {
    return recordsFromBody<Movie>(body, contentType);
}
QList<Series> XtreamClient::seriesFromBody(const QByteArray& body, const QByteArray& contentType) {
    return recordsFromBody<Series>(body, contentType);
}

// The same conversions for an answer already parsed; one that is not a list gives an empty result,
// not an error.
QList<ContentCategory> XtreamClient::categoriesFrom(json::Ref answer) {
    return recordsFrom<ContentCategory>(answer);
}
QList<Channel> XtreamClient::channelsFrom(json::Ref answer) {
    return recordsFrom<Channel>(answer);
}
QList<Movie> XtreamClient::moviesFrom(json::Ref answer) {
    return recordsFrom<Movie>(answer);
}
QList<Series> XtreamClient::seriesFrom(json::Ref answer) {
    return recordsFrom<Series>(answer);
}

Movie XtreamClient::movieDetailsFrom(const Movie& movie, json::Ref answer) {
    return answer.isObject() ? movie.mergeDetails(answer) : movie;
}

MovieDetailsAnswer XtreamClient::movieDetailsAnswerFrom(const Movie& movie, json::Ref answer) {
    const json::Ref info = answer.isObject() ? answer["info"] : json::Ref();
    // A panel that knows nothing about the movie may still answer with an object whose info is
    // empty. The movie is then merged as usual, and this flag lets the caller tell the difference.
    return MovieDetailsAnswer{.movie = movieDetailsFrom(movie, answer),
                              .hasDetails = info.isObject() && info.size() > 0};
}

SeriesDetail XtreamClient::seriesDetailFrom(const Series& series, json::Ref answer) {
    if (!answer.isObject()) return SeriesDetail{.series = series, .episodes = {}};
    const json::Ref episodes = answer["episodes"];
    // Null and an empty list pass as "no episodes"; any other value that is not an object is an
    // error, so a malformed answer is not shown as a series without episodes.
    if (!episodes.isNull() && !episodes.isObject() && !isEmptyList(episodes))
        throw RecordTypeError("Resposta inesperada do servidor: \"episodes\" não é um objeto.");
    QList<SeasonEpisodes> seasons;
    episodes.forEachMember([&](std::string_view key, json::Ref value) {
        // The key is the season number as text: "2" gives season 2. A key that does not parse
        // becomes season 0.
        const int number =
            int(parseIntText(QString::fromUtf8(key.data(), qsizetype(key.size()))).value_or(0));
        QList<Episode> list = recordsFrom<Episode>(value);
        // Keeps empty seasons out of the result, and also keeps an empty repeat of a season from
        // replacing the list found earlier.
        if (list.isEmpty()) return;
        // The group names the season: an episode's own `season` is often missing or copied from the first.
        for (Episode& e : list)
            e.season = number;
        // Stable, so episodes with the same number stay in the provider's order: numbers 2, 1, 1
        // become the two 1s as they came, then 2.
        std::stable_sort(list.begin(), list.end(),
                         [](const Episode& a, const Episode& b) { return a.episodeNum < b.episodeNum; });
        // A repeated season number replaces the earlier list and keeps its place.
        auto same = std::find_if(seasons.begin(), seasons.end(),
                                 [&](const SeasonEpisodes& s) { return s.season == number; });
        if (same != seasons.end())
            same->episodes = std::move(list);
        else
            seasons.append(SeasonEpisodes{.season = number, .episodes = std::move(list)});
    });
    return SeriesDetail{.series = series.mergeDetails(answer), .episodes = std::move(seasons)};
}

QString XtreamClient::accountKey(const Playlist& playlist) {
    // The line break keeps the two parts apart: without it "ab" + "c" and "a" + "bc" would give
    // the same key. Playlists with the same host and user share one key.
    return playlist.host + u'\n' + playlist.username;
}

int XtreamClient::connectionLimit(const Playlist& playlist) {
    // A missing, zero or negative limit counts as one connection; a limit of 3 stays 3.
    return playlist.maxConnections && *playlist.maxConnections > 0 ? int(*playlist.maxConnections) : 1;
}

// Makes one request, repeated when the provider asks for a pause, and returns the undecoded body.
// `control` may be null. With `bounded` false no total time limit applies and only a stall ends a
// slow download.
QCoro::Task<XtreamClient::RawAnswer> XtreamClient::_get(Playlist playlist, Params params,
                                                        SyncControl* control, SyncStage stage, bool bounded) {
    const QPointer<SyncControl> watched(control);
    // The client may be gone when a wait ends (the program closing): then nothing of it is touched.
    const QPointer<ConnectionGate> alive(&gate_);
    for (int attempt = 0;; ++attempt) {
        // Runs before each attempt, so a cancel is seen before a connection is asked for.
        if (watched) watched->throwIfCancelled();
        if (!network_) throw XtreamException(kNetworkFailure + u"sem acesso à rede."_qs);
        const QString account = accountKey(playlist);
        const int limit = connectionLimit(playlist);
        // Taken before the request is sent: time spent waiting for a free connection counts
        // neither towards the stall timer nor towards the deadline, which both start later.
        ConnectionGate::Slot slot =
            co_await gate_.acquire(account, limit, ConnectionGate::Priority::normal, control);
        QNetworkRequest request(playlist.apiUri(params));
        request.setRawHeader("User-Agent", kUserAgent);
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network_->get(request));
        // Declared after `reply`, so on every way out the watch is stopped before the reply is
        // handed to deleteLater.
        auto watch = std::make_shared<ReplyWatch>(reply.get(), watched, stallLimit_);

        // To the wait below, -1 means no time limit.
        const std::chrono::milliseconds deadline = bounded ? deadline_ : std::chrono::milliseconds(-1);
        // False only when the deadline passes. An abort by the watch also finishes the reply, so
        // true does not yet mean success.
        const bool finished = co_await qCoro(reply.get()).waitForFinished(deadline);
        watch->stop();
        // Comes before any use of a member. The checks that follow are ordered as well: a cancel
        // wins over a stall, and a stall over the deadline, because an aborted reply would
        // otherwise be reported as a network failure.
        if (!alive) throw SyncCancelled();
        if (watch->cancelled || (watched && watched->cancelled())) {
            reply->abort();
            throw SyncCancelled();
        }
        // A caller that named no stage leaves it idle; the stall is then reported as one of
        // signing in.
        if (watch->stalled) throw ProviderStalled(stage == SyncStage::idle ? SyncStage::signingIn : stage);
        if (!finished) {
            // Ends the transfer now, so that it does not go on using the account's connection
            // after the caller has been told of the failure.
            reply->abort();
            throw XtreamException(kTimedOut);
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is read before error(), because Qt reports HTTP failures as errors too and
        // their specific messages would be lost. There is no status when no HTTP answer came at
        // all; that case goes on to the error test below.
        if (status.isValid()) {
            const int code = status.toInt();
            if (code == 401 || code == 403) {
                if (refusesConnections(reply->readAll())) throw XtreamException(kTooManyConnections);
                throw XtreamException(kCredentialsRefused);
            }
            if (code == 429 || code == 503) {
                const std::optional<qint64> wait = retryAfterSeconds(reply->rawHeader("Retry-After"));
                // Without a readable Retry-After there is no retry, and a longer pause than
                // kMaxRetryAfter is refused instead of leaving the user waiting.
                const bool tooLong = !wait || *wait > kMaxRetryAfter.count();
                // `attempt` starts at 0, so there are at most kMaxRetries retries after the first
                // request. With a limit of 2, attempts 0 and 1 may wait and repeat, and attempt 2
                // gives up.
                if (tooLong || attempt >= kMaxRetries) {
                    // 429 is taken as the connection limit whatever its body says; 503 only when
                    // the body mentions it, since it may just as well mean a server that is down.
                    if (code == 429 || refusesConnections(reply->readAll()))
                        throw XtreamException(kTooManyConnections);
                    throw XtreamException(u"Servidor respondeu "_qs + QString::number(code) + u'.');
                }
                // The provider asked for a pause: the connection goes back while waiting for it.
                reply.reset();
                // Holding the slot through the pause would block other requests of the same
                // account; the next attempt asks for a new one.
                slot.release();
                if (watched) watched->setWaiting(true);
                const std::chrono::milliseconds delay = std::chrono::seconds(*wait);
                co_await pause(delay, watched);
                // The next attempt uses the gate and the network again, so a client destroyed
                // during the pause must be noticed here.
                if (!alive) throw SyncCancelled();
                if (watched) watched->setWaiting(false);
                continue;
            }
            // Any status but 200 is a failure, other 2xx codes included.
            if (code != 200) {
                if (refusesConnections(reply->readAll())) throw XtreamException(kTooManyConnections);
                throw XtreamException(u"Servidor respondeu "_qs + QString::number(code) + u'.');
            }
        }
        // Catches a connection that was never made, and one that broke after a 200 had arrived,
        // whose body would be incomplete.
        if (reply->error() != QNetworkReply::NoError)
            throw XtreamException(kNetworkFailure + reply->errorString());
        co_return RawAnswer{.body = reply->readAll(), .contentType = reply->rawHeader("Content-Type")};
    }
}

// Downloads in the calling coroutine and runs `convert` on a pool thread, so a large answer does
// not hold up the event loop. `convert` must therefore not touch the client or other objects of
// the calling thread.
template <typename T, typename Convert>
QCoro::Task<T> XtreamClient::_requestBody(Playlist playlist, Params params, Convert convert) {
    RawAnswer raw = co_await _get(std::move(playlist), std::move(params));
    auto job = [raw = std::move(raw), convert = std::move(convert)]() {
        auto outcome = std::make_shared<Outcome<T>>();
        try {
            outcome->value.emplace(convert(raw.body, raw.contentType));
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    };
    std::shared_ptr<Outcome<T>> outcome = co_await QtConcurrent::run(job);
    // Tested before the value is read, because `value` is empty when the conversion threw.
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(*outcome->value);
}

// For answers parsed as a whole. The document lives just until `convert` returns, so the result
// must not keep a json::Ref into it.
template <typename T, typename Convert>
QCoro::Task<T> XtreamClient::_request(Playlist playlist, Params params, Convert convert) {
    auto fromBody = [convert = std::move(convert)](const QByteArray& body, const QByteArray& contentType) {
        const json::Document doc = decodeBody(body, contentType);
        return convert(doc.root());
    };
    co_return co_await _requestBody<T>(std::move(playlist), std::move(params), std::move(fromBody));
}

QCoro::Task<XtreamAccountInfo> XtreamClient::authenticate(Playlist playlist, SyncControl* control) {
    // Without a control there is no stage to report and nothing to cancel, so the general path is
    // enough. Signing in is the request without an action.
    if (!control) {
        Params none;
        co_return co_await _request<XtreamAccountInfo>(std::move(playlist), std::move(none), &accountFrom);
    }
    const QPointer<SyncControl> watched(control);
    control->enter(SyncStage::signingIn);
    Params none;
    const RawAnswer raw = co_await _get(std::move(playlist), std::move(none), control, SyncStage::signingIn);
    auto job = [raw]() {
        auto outcome = std::make_shared<Outcome<XtreamAccountInfo>>();
        try {
            const json::Document doc = decodeBody(raw.body, raw.contentType);
            outcome->value.emplace(accountFrom(doc.root()));
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    };
    std::shared_ptr<Outcome<XtreamAccountInfo>> outcome = co_await QtConcurrent::run(job);
    if (outcome->error) std::rethrow_exception(outcome->error);
    // Parsing is not interrupted by a cancel, so one that came meanwhile is noticed here, before
    // the account is returned as signed in. A parsing failure is thrown first.
    if (watched) watched->throwIfCancelled();
    co_return std::move(*outcome->value);
}

QCoro::Task<QList<ContentCategory>> XtreamClient::_categories(Playlist playlist, QString action) {
    Params params{{u"action"_qs, action}};
    co_return co_await _requestBody<QList<ContentCategory>>(std::move(playlist), std::move(params),
                                                            &categoriesFromBody);
}

QCoro::Task<QList<ContentCategory>> XtreamClient::liveCategories(Playlist playlist) {
    co_return co_await _categories(std::move(playlist), u"get_live_categories"_qs);
}

// The panel's API calls movies "vod".
QCoro::Task<QList<ContentCategory>> XtreamClient::movieCategories(Playlist playlist) {
    co_return co_await _categories(std::move(playlist), u"get_vod_categories"_qs);
}

QCoro::Task<QList<ContentCategory>> XtreamClient::seriesCategories(Playlist playlist) {
    co_return co_await _categories(std::move(playlist), u"get_series_categories"_qs);
}

QCoro::Task<QList<Channel>> XtreamClient::liveStreams(Playlist playlist) {
    Params params{{u"action"_qs, u"get_live_streams"_qs}};
    co_return co_await _requestBody<QList<Channel>>(std::move(playlist), std::move(params),
                                                    &channelsFromBody);
}

QCoro::Task<QList<Movie>> XtreamClient::movies(Playlist playlist) {
    Params params{{u"action"_qs, u"get_vod_streams"_qs}};
    co_return co_await _requestBody<QList<Movie>>(std::move(playlist), std::move(params), &moviesFromBody);
}

QCoro::Task<QList<Series>> XtreamClient::series(Playlist playlist) {
    Params params{{u"action"_qs, u"get_series"_qs}};
    co_return co_await _requestBody<QList<Series>>(std::move(playlist), std::move(params), &seriesFromBody);
}

// Downloads the six lists one after another, while lists already received are parsed on worker
// threads. Either all six are returned or the call throws; a partial result is never handed out.
QCoro::Task<XtreamLists> XtreamClient::lists(Playlist playlist, SyncControl* control) {
    const QPointer<SyncControl> watched(control);
    const QPointer<ConnectionGate> alive(&gate_);
    // The readers fill one shared result, which outlives this call should it end early.
    const auto out = std::make_shared<XtreamLists>();
    using Read = std::function<void(const RawAnswer&)>;
    // One list: the request's action, the stage reported while it downloads, and the reader that
    // stores it. Each reader writes its own member of the shared result, so they can run side by
    // side without a lock.
    struct Step {
        QString action;
        SyncStage stage;
        Read read;
    };
    const Step steps[] = {
        {u"get_live_categories"_qs, SyncStage::liveCategories,
         [out](const RawAnswer& a) { out->liveCategories = categoriesFromBody(a.body, a.contentType); }},
        {u"get_live_streams"_qs, SyncStage::liveChannels,
         [out](const RawAnswer& a) { out->channels = channelsFromBody(a.body, a.contentType); }},
        {u"get_vod_categories"_qs, SyncStage::movieCategories,
         [out](const RawAnswer& a) { out->movieCategories = categoriesFromBody(a.body, a.contentType); }},
        {u"get_vod_streams"_qs, SyncStage::movies,
         [out](const RawAnswer& a) { out->movies = moviesFromBody(a.body, a.contentType); }},
        {u"get_series_categories"_qs, SyncStage::seriesCategories,
         [out](const RawAnswer& a) { out->seriesCategories = categoriesFromBody(a.body, a.contentType); }},
        {u"get_series"_qs, SyncStage::series,
         [out](const RawAnswer& a) { out->series = seriesFromBody(a.body, a.contentType); }},
    };
    QList<QFuture<std::exception_ptr>> reading;
    std::exception_ptr downloadFailure;
    const auto anyReadFailed = [&reading] {
        // Looks at finished futures only, since result() on a running one would block this thread.
        return std::any_of(reading.cbegin(), reading.cend(),
                           [](const QFuture<std::exception_ptr>& f) { return f.isFinished() && f.result(); });
    };
    for (const Step& step : steps) {
        // One unreadable list fails the whole call, so further downloads would be wasted.
        if (anyReadFailed()) break;
        if (!alive) {
            // Recorded instead of thrown, because the readers already started still have to be
            // waited for.
            downloadFailure = std::make_exception_ptr(SyncCancelled());
            break;
        }
        const Read read = step.read;
        try {
            if (watched) watched->enter(step.stage);
            Params params{{u"action"_qs, step.action}};
            // Unbounded: a large catalogue may take longer than the deadline while still arriving
            // steadily, so the stall timer alone guards it.
            RawAnswer raw = co_await _get(playlist, std::move(params), watched.data(), step.stage, false);
            auto job = [raw = std::move(raw), read]() -> std::exception_ptr {
                try {
                    read(raw);
                    return {};
                } catch (...) {
                    // Returned as a value, so that checking a future or waiting for it does not
                    // throw.
                    return std::current_exception();
                }
            };
            reading.append(QtConcurrent::run(job));
        } catch (...) {
            // Kept for later: co_await is not allowed inside a handler, and the earlier readers
            // must finish before the failure is reported.
            downloadFailure = std::current_exception();
            break;
        }
    }
    // Every reader has finished before anything is thrown; a cancel wins, then an earlier list's failure.
    std::exception_ptr failure;
    // Goes on after a failure so that each reader is waited for, and keeps the first in list
    // order. If the channels cannot be read and the series download then fails, the channels'
    // error is the one thrown.
    for (QFuture<std::exception_ptr>& f : reading) {
        co_await f;
        if (!failure) failure = f.result();
    }
    // Also catches a cancel that came after the last download, while the readers were finishing.
    if (watched && watched->cancelled()) throw SyncCancelled();
    if (!failure) failure = downloadFailure;
    if (failure) std::rethrow_exception(failure);
    // The readers are done, so nothing else writes to the shared result while it is moved out.
    co_return std::move(*out);
}

QCoro::Task<Movie> XtreamClient::movieDetails(Playlist playlist, Movie movie) {
    // Copied before the movie is moved into the converter, which would leave its fields
    // unspecified for the parameters below.
    const QString id = movie.streamId;
    auto convert = [movie = std::move(movie)](json::Ref answer) { return movieDetailsFrom(movie, answer); };
    Params params{{u"action"_qs, u"get_vod_info"_qs}, {u"vod_id"_qs, id}};
    co_return co_await _request<Movie>(std::move(playlist), std::move(params), std::move(convert));
}

QCoro::Task<MovieDetailsAnswer> XtreamClient::movieDetailsAnswer(Playlist playlist, Movie movie) {
    const QString id = movie.streamId;
    // The same request as movieDetails, but the answer also says whether the panel had any
    // details.
    auto convert = [movie = std::move(movie)](json::Ref answer) {
        return movieDetailsAnswerFrom(movie, answer);
    };
    Params params{{u"action"_qs, u"get_vod_info"_qs}, {u"vod_id"_qs, id}};
    co_return co_await _request<MovieDetailsAnswer>(std::move(playlist), std::move(params),
                                                    std::move(convert));
}

QCoro::Task<SeriesDetail> XtreamClient::seriesDetails(Playlist playlist, Series series) {
    // Taken before the move into the converter, as in movieDetails.
    const QString id = series.seriesId;
    auto convert = [series = std::move(series)](json::Ref answer) {
        return seriesDetailFrom(series, answer);
    };
    Params params{{u"action"_qs, u"get_series_info"_qs}, {u"series_id"_qs, id}};
    co_return co_await _request<SeriesDetail>(std::move(playlist), std::move(params), std::move(convert));
}

QCoro::Task<ChannelGuide> XtreamClient::guide(Playlist playlist, Channel channel) {
    const QString id = channel.streamId;
    // Only the id is captured: the guide is built from it and the answer, so the channel need not
    // live through the request.
    auto convert = [id](json::Ref answer) { return ChannelGuide::fromXtream(id, answer); };
    Params params{{u"action"_qs, u"get_simple_data_table"_qs}, {u"stream_id"_qs, id}};
    co_return co_await _request<ChannelGuide>(std::move(playlist), std::move(params), std::move(convert));
}

} // namespace orbanix
