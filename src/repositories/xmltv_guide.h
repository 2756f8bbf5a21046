#pragma once

// XMLTV programme guides (the guide files M3U playlists name in their header line).
//
// The reader is a push parser over bytes: feed it the file as it comes (plain or gzip, told apart by the
// first bytes) and it keeps only what the screens need: per guide channel, the programmes of a window
// around now (12 hours back, 3 days ahead) with one title and one description each, the texts packed in
// a few large blocks. Nothing else of the file is held beyond the element being read, so a guide of
// hundreds of megabytes costs the memory of its kept programmes. Entities other than the five predefined
// ones and character references are never expanded and the DTD is skipped, so an entity bomb reads as
// plain text.

#include "models/catalog.h"
#include "models/epg.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orbanix {

struct XmltvStats {
    int64_t channels = 0;   // <channel> elements
    int64_t programmes = 0; // <programme> elements
    int64_t kept = 0;       // programmes inside the window, with usable times
};

// The kept programmes of one guide file, read-only once built.
class XmltvGuide {
public:
    struct Programme {
        int64_t start = 0; // epoch seconds
        int64_t stop = 0;
        uint32_t block = 0; // title and description, one after the other, in text block `block`
        uint32_t offset = 0;
        uint32_t titleLength = 0;
        uint32_t descriptionLength = 0;
    };
    struct GuideChannel {
        QString id;
        QStringList displayNames;
        std::vector<Programme> programmes; // by start
    };

    const std::vector<GuideChannel>& channels() const { return channels_; }
    const XmltvStats& stats() const { return stats_; }
    bool hasProgrammes() const { return stats_.kept > 0; }

    // The guide channel of a playlist channel: its tvg-id exactly, then ignoring case, else its name
    // against the display names (both normalised). -1 when none has programmes.
    qsizetype indexFor(const Channel& channel) const;
    qsizetype indexForId(const QString& id) const;
    // The programmes of the channel as guide entries (no catch-up: M3U channels have no archive).
    QList<EpgEntry> entriesFor(const Channel& channel) const;
    // Those of its programmes that overlap [from, to) (epoch seconds).
    QList<EpgEntry> entriesFor(const Channel& channel, int64_t from, int64_t to) const;
    EpgEntry entryAt(const GuideChannel& channel, size_t index) const;

    // Bytes held by the kept programmes, their texts and the channel tables.
    size_t memoryBytes() const;

private:
    friend class XmltvReader;
    void buildIndex();
    QString text(uint32_t block, uint32_t offset, uint32_t length) const;

    std::vector<GuideChannel> channels_;
    std::vector<std::string> blocks_;
    bool latin1_ = false;
    XmltvStats stats_;
    QHash<QString, qsizetype> byId_;
    QHash<QString, qsizetype> byFoldedId_;
    QHash<QString, qsizetype> byName_;
};

struct XmltvOptions {
    int64_t now = 0;  // epoch seconds
    QString language; // "pt", "en": the title and description in it when several are given
    int64_t keepBefore = 12 * 3600;
    int64_t keepAfter = 72 * 3600;
    // A hostile file cannot grow the guide without bound: channels (declared or named by programmes),
    // programmes, and the bytes of their titles and descriptions.
    size_t maxProgrammes = 3'000'000;
    size_t maxChannels = 200'000;
    size_t maxTextBytes = size_t(128) << 20;
};

enum class XmltvStatus {
    ok,
    notXmltv,  // no <tv> document (an error page, another format, binary)
    truncated, // ends inside an element or before </tv>
    broken,    // damaged gzip, or an element too large to be one
};

struct XmltvResult {
    XmltvStatus status = XmltvStatus::ok;
    std::shared_ptr<const XmltvGuide> guide; // also set, with what was read, when the file is truncated
    XmltvStats stats;
};

class XmltvReader {
public:
    explicit XmltvReader(XmltvOptions options);
    ~XmltvReader();
    XmltvReader(const XmltvReader&) = delete;
    XmltvReader& operator=(const XmltvReader&) = delete;

    // The next bytes of the file. False once the input can no longer be a guide; later calls do nothing.
    bool feed(const char* data, size_t size);
    XmltvResult finish();

    // Reads a whole file in chunks.
    static XmltvResult readFile(const QString& path, const XmltvOptions& options);
    static XmltvResult readBytes(std::string_view bytes, const XmltvOptions& options);
    // Epoch seconds of an XMLTV time ("20240101120000 +0300", no seconds, no zone meaning UTC); false when
    // it is no such time.
    static bool parseTime(std::string_view text, int64_t& epochSeconds);

private:
    struct Inflater;
    bool scan(bool atEnd);
    void programme(std::string_view attributes, std::string_view body);
    void channel(std::string_view attributes, std::string_view body);
    // Nothing when the channel is new and the guide already holds maxChannels.
    std::optional<uint32_t> channelIndex(std::string_view id);
    void keep(uint32_t channel, int64_t start, int64_t stop, std::string_view title, std::string_view desc);

    XmltvOptions options_;
    std::unique_ptr<Inflater> inflater_;
    std::string buffer_;
    size_t pos_ = 0;
    bool kindKnown_ = false; // plain or gzip, decided on the first two bytes
    std::string head_;
    bool sawRoot_ = false;
    bool sawEnd_ = false;
    bool failed_ = false;
    XmltvStatus failure_ = XmltvStatus::ok;
    std::unique_ptr<XmltvGuide> guide_;
    std::unordered_map<std::string, uint32_t> channelIds_;
    std::string lastChannelId_;
    uint32_t lastChannel_ = 0;
    bool haveLastChannel_ = false;
    int64_t windowStart_ = 0;
    int64_t windowEnd_ = 0;
    std::string scratch_;
    std::string language_; // lower case
    size_t textBytes_ = 0; // titles and descriptions kept
};

// True when the file begins like gzip.
bool isGzipFile(const QString& path);
// Compresses a file into gzip (level 6) through a temporary file that then replaces `target`; false when
// either file fails.
bool gzipFileTo(const QString& source, const QString& target);

} // namespace orbanix
