#include "player/player_tuning.h"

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

PropertyList liveTuning() {
    return {
        {u"cache"_qs, u"yes"_qs},
        {u"cache-secs"_qs, u"20"_qs},
        {u"demuxer-max-bytes"_qs, QLatin1String(kDemuxerBufferBytes)},
        {u"demuxer-max-back-bytes"_qs, QLatin1String(kDemuxerBackBufferBytes)},
        {u"demuxer-readahead-secs"_qs, u"20"_qs},
        {u"network-timeout"_qs, u"30"_qs},
        {u"user-agent"_qs, QLatin1String(kPlayerUserAgent)},
        {u"demuxer-lavf-o"_qs, lavfOptions()},
        {u"keep-open"_qs, u"no"_qs},
        {u"hwdec"_qs, u"auto-safe"_qs},
        {u"vd-lavc-threads"_qs, u"0"_qs},
    };
}

PropertyList vodTuning() {
    return {
        {u"cache"_qs, u"yes"_qs},
        {u"cache-secs"_qs, u"60"_qs},
        {u"demuxer-max-bytes"_qs, QLatin1String(kDemuxerBufferBytes)},
        {u"demuxer-max-back-bytes"_qs, QLatin1String(kDemuxerBackBufferBytes)},
        {u"network-timeout"_qs, u"30"_qs},
        {u"user-agent"_qs, QLatin1String(kPlayerUserAgent)},
        {u"demuxer-lavf-o"_qs, lavfOptions()},
        {u"keep-open"_qs, u"yes"_qs},
        {u"hwdec"_qs, u"auto-safe"_qs},
        {u"hr-seek"_qs, u"yes"_qs},
    };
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
