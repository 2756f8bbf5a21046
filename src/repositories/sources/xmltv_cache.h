#pragma once

// A playlist's whole XMLTV guide, as the sources that have one keep it: the M3U list's (the addresses of
// its header) and the Xtream account's export. Downloaded at most every 12 hours, kept on disk beside the
// catalog ("guia.xml.gz", with "guia.json" saying when and from which address), read again from there
// after a restart, and the last good guide stays when a download fails. One download per playlist at a
// time: later callers wait for the first one's answer.

#include "repositories/xmltv_guide.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace orbanix {

class LocalStore;
class M3uParser;

class XmltvCache {
public:
    using Clock = std::function<QDateTime()>;
    // A guide is downloaded again after this long; a failed attempt waits kRetry before the next.
    static constexpr std::chrono::seconds kMaxAge{12 * 3600};
    static constexpr std::chrono::seconds kRetry{600};

    // Where a guide may come from, tried in order. `label` is what "guia.json" records of it, so an
    // address that carries the account's password is never written to disk.
    struct Address {
        QString url;
        QString label;
    };
    struct Request {
        QList<Address> addresses;       // none: the playlist has no guide
        QString language;               // "pt", "en": the title and description preferred
        int64_t keepBefore = 12 * 3600; // seconds of past programmes kept
    };

    // `downloader` fetches the guide files; both outlive the cache.
    XmltvCache(LocalStore& store, M3uParser& downloader, Clock now);

    // The playlist's guide: from memory, from its disk copy, or downloaded. Null when there is no address
    // or nothing could be read. Never fails.
    QCoro::Task<std::shared_ptr<const XmltvGuide>> guide(QString playlistId, Request request);
    // The guide in memory, without waiting or asking anyone; null when none is there yet.
    std::shared_ptr<const XmltvGuide> inMemory(const QString& playlistId) const;
    // Forgets the guide in memory (its addresses changed), unless it is being loaded.
    void forget(const QString& playlistId);

    // The files of a playlist's guide, under its folder.
    static QString metaPath(const QString& playlistId); // "guia.json": when and from where

private:
    struct Entry {
        std::shared_ptr<const XmltvGuide> guide;
        QDateTime fetchedAt;   // when the guide in memory was downloaded
        QDateTime attemptedAt; // the last look at disk and network
        QString language;
        int64_t keepBefore = 0;
        std::shared_ptr<QFuture<void>> loading; // set while one call loads it; others wait on it
    };

    LocalStore& store_;
    M3uParser& downloader_;
    Clock now_;
    QHash<QString, Entry> entries_; // playlist id
};

} // namespace orbanix
