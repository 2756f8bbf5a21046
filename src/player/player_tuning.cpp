#include "player/player_tuning.h"

#include "player/mpv_names.h"

#include <QUrl>

namespace orbanix {

namespace {

// The tuning replaces the whole "demuxer-lavf-o" list, so the protocol whitelist of the start options
// travels with the reconnect options; otherwise the first open would drop it.
QString lavfOptions() {
    return QStringLiteral("reconnect=1,reconnect_streamed=1,reconnect_delay_max=5,") +
           QLatin1String(kProtocolWhitelist);
}

// The spelling a provider header takes on the wire, or empty for a name we do not pass on.
QByteArray canonicalHeader(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == u"user-agent") return "User-Agent";
    if (n == u"referer" || n == u"referrer") return "Referer";
    if (n == u"origin") return "Origin";
    if (n == u"cookie") return "Cookie";
    return {};
}

QString escapeListItem(const QByteArray& item) {
    QString out = QString::fromUtf8(item);
    out.replace(u'\\', u"\\\\"_qs);
    out.replace(u',', u"\\,"_qs);
    return out;
}

} // namespace

const std::vector<TuningRow>& tuningTable() {
    namespace p = mpv::property;
    const QString yes = QString::fromLatin1(mpv::yes);
    const QString no = QString::fromLatin1(mpv::no);
    const QString buffer = QLatin1String(kDemuxerBufferBytes);
    const QString backBuffer = QLatin1String(kDemuxerBackBufferBytes);
    const QString agent = QLatin1String(kPlayerUserAgent);
    const QString lavf = lavfOptions();
    const QString hardware = u"auto-safe"_qs;
    static const std::vector<TuningRow> table{
        // {property, live, on demand}
        {p::cache, yes, yes},
        // A live stream keeps near its edge; a title may hold a minute ahead.
        {p::cacheSecs, u"20"_qs, u"60"_qs},
        {p::demuxerMaxBytes, buffer, buffer},
        {p::demuxerMaxBackBytes, backBuffer, backBuffer},
        {p::demuxerReadaheadSecs, u"20"_qs, std::nullopt},
        {p::networkTimeout, u"30"_qs, u"30"_qs},
        {p::userAgent, agent, agent},
        {p::demuxerLavfOptions, lavf, lavf},
        // A live stream the server ends is over (an interruption to recover from); a title stays open on
        // its last frame at its end.
        {p::keepOpen, no, yes},
        {p::hwdec, hardware, hardware},
        {p::decoderThreads, u"0"_qs, std::nullopt},
        // Seeks in a title land where asked, not on the keyframe before.
        {p::preciseSeek, std::nullopt, yes},
    };
    return table;
}

namespace {

PropertyList tuningOf(std::optional<QString> TuningRow::*mode) {
    PropertyList out;
    for (const TuningRow& row : tuningTable())
        if (const std::optional<QString>& value = row.*mode)
            out.emplace_back(QString::fromLatin1(row.name), *value);
    return out;
}

} // namespace

PropertyList liveTuning() {
    return tuningOf(&TuningRow::live);
}

PropertyList vodTuning() {
    return tuningOf(&TuningRow::vod);
}

StreamAddress splitStreamAddress(const QString& address) {
    const qsizetype bar = address.indexOf(u'|');
    if (bar < 0) return {address, {}};
    StreamAddress out{address.left(bar).trimmed(), {}};
    const QStringList pairs = address.mid(bar + 1).split(u'&', Qt::SkipEmptyParts);
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq <= 0) continue;
        const QByteArray name = canonicalHeader(pair.left(eq));
        if (name.isEmpty()) continue;
        const QByteArray value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()).toUtf8().trimmed();
        if (value.isEmpty() || value.contains('\r') || value.contains('\n')) continue;
        bool replaced = false;
        for (auto& [k, v] : out.headers)
            if (k == name) {
                v = value;
                replaced = true;
            }
        if (!replaced) out.headers.append({name, value});
    }
    return out;
}

StreamHeaders streamHeaders(const HttpHeaders& channelHeaders) {
    StreamHeaders out;
    out.reserve(channelHeaders.size());
    for (const HttpHeader& h : channelHeaders)
        out.append({h.name.toUtf8(), h.value.toUtf8()});
    return out;
}

QString httpHeaderFieldList(const StreamHeaders& extra) {
    StreamHeaders fields{{"User-Agent", kPlayerUserAgent}, {"Connection", "keep-alive"}};
    for (const auto& [name, value] : extra) {
        bool replaced = false;
        for (auto& [k, v] : fields)
            if (k.compare(name, Qt::CaseInsensitive) == 0) {
                v = value;
                replaced = true;
            }
        if (!replaced) fields.append({name, value});
    }
    QStringList items;
    for (const auto& [name, value] : fields)
        items << escapeListItem(name + ": " + value);
    return items.join(u',');
}

} // namespace orbanix
