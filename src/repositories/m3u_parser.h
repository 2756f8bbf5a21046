#pragma once

// Downloads an M3U playlist and turns its entries into live channels and group categories.

#include "models/catalog.h"
#include "repositories/sync_control.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <stdexcept>

class QNetworkAccessManager;

class TestM3uParser;

namespace orbanix {

// A failure of the M3U download or parse. what() is the message meant for the user; the text form of
// the error, as other errors are shown, is "Exception: " + message.
class M3uException : public std::runtime_error {
public:
    explicit M3uException(const QString& message);
    QString message() const;
    QString toString() const; // "Exception: " + message
};

// The player options (HTTP headers) of one channel of a parse result.
struct ChannelHeaders {
    qsizetype channel = 0; // index into M3uResult::channels
    HttpHeaders headers;

    bool operator==(const ChannelHeaders&) const = default;
};

struct M3uResult {
    QList<Channel> channels;           // file order
    QList<ContentCategory> categories; // one per distinct group title, by title
    // Guide (XMLTV) addresses of the header line: x-tvg-url / url-tvg, comma-separated, first seen first;
    // at most 64.
    QStringList guideUrls;
    // Headers from #EXTVLCOPT, #EXTHTTP, the #EXTINF http-* attributes and "address|Name=value", for the
    // channels that carry any, by channel index. Kept beside the channels so these stay exactly the
    // channels of the plain playlist rules.
    QList<ChannelHeaders> httpHeaders;

    // The channels with their headers set.
    QList<Channel> channelsWithHeaders() const;

    // Two results are the same playlist when their channels and categories are; the guide addresses and
    // headers are read from lines the playlist rules skip, and are compared on their own.
    bool operator==(const M3uResult& other) const {
        return channels == other.channels && categories == other.categories;
    }
};

class M3uParser {
public:
    // `network` is the application-wide manager; it must outlive every fetch.
    explicit M3uParser(QNetworkAccessManager* network,
                       std::chrono::milliseconds responseTimeout = std::chrono::seconds(600),
                       std::chrono::milliseconds downloadTimeout = std::chrono::seconds(600));

    // Downloads and parses; throws M3uException with the user's message, and lets other network errors
    // through with the platform's text. `control`, when given, is told the stages (downloading, reading)
    // and the bytes, and its cancel aborts the download (SyncCancelled). A provider that sends nothing
    // for the stall limit fails with ProviderStalled.
    QCoro::Task<M3uResult> fetch(QString url, SyncControl* control = nullptr);
    // How long a download may receive nothing before it fails.
    void setStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }

    // Streams the answer to `url` into the file at `path` (replaced), so a guide of any size never sits in
    // memory. Throws std::runtime_error with the reason on any failure (status other than 200, network
    // error, no data for `stallTimeout`, the file not writable); the file may then hold part of the answer.
    QCoro::Task<void> downloadTo(QString url, QString path,
                                 std::chrono::milliseconds stallTimeout = std::chrono::seconds(60));

    // Throws M3uException when the text is no playlist or holds no entry.
    static M3uResult parseM3u(QStringView text);
    // Reads, decodes (UTF-8, bad bytes as U+FFFD) and parses raw bytes.
    static M3uResult parseM3u(const QByteArray& bytes);
    // Texts longer than this are read in two halves at once.
    static constexpr qsizetype kSplitAbove = 1 << 20;
    // The same with another size past which the text is split (0: any text that can be), compared with
    // the bytes as given (before any repair of bad UTF-8).
    static M3uResult parseM3u(const QByteArray& bytes, qsizetype splitAbove);

    static QString m3uGroupId(const QString& title);
    // Deterministic non-negative hash of a text (below 2^63), the same in every run and build: stored ids
    // are made of it.
    static uint64_t stableHash(QStringView text);

private:
    friend class ::TestM3uParser;
    // name="value" pairs of an #EXTINF line; names lower-cased, a later name replacing an earlier one.
    static QHash<QString, QString> _parseAttributes(QStringView line);

    QPointer<QNetworkAccessManager> network_;
    std::chrono::milliseconds responseTimeout_;
    std::chrono::milliseconds downloadTimeout_;
    std::chrono::milliseconds stallLimit_ = SyncControl::kStallLimit;
};

} // namespace orbanix
