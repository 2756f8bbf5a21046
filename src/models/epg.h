#pragma once

// The programme guide of one live channel: its programmes in time order, and what screens pick from them
// (on air, next, replayable through catch-up). "Now" is always a parameter, so the answers move with the
// clock and tests can fix it.

#include "shared/json.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>

namespace orbanix {

struct EpgEntry {
    QString title;
    QString description;
    QDateTime start;
    QDateTime end; // always after start
    bool hasArchive = false;

    std::chrono::milliseconds duration() const;
    // Whole minutes, clamped to 1..1440.
    int durationMinutes() const;
    bool isPast(const QDateTime& now) const;
    bool isLive(const QDateTime& now) const;
    // 0..1: elapsed share while live, 1 once past, 0 before.
    double progress(const QDateTime& now) const;

    // One element of `epg_listings`; nothing when its times are missing or do not make a programme.
    static std::optional<EpgEntry> fromXtream(json::Ref obj);
    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const EpgEntry&) const = default;
};

struct GuideDay {
    QDate date;              // local calendar date of the programmes' start
    QList<EpgEntry> entries; // newest first

    bool operator==(const GuideDay&) const = default;
};

struct ChannelGuide {
    QString channelId;       // the channel's streamId
    QList<EpgEntry> entries; // by start, ascending

    // A `get_simple_data_table` answer: its `epg_listings`, the unusable ones dropped (counted in
    // `dropped` when given), sorted by start. An answer that is not an object gives no entries.
    static ChannelGuide fromXtream(const QString& channelId, json::Ref response, int* dropped = nullptr);

    std::optional<EpgEntry> current(const QDateTime& now) const;
    std::optional<EpgEntry> next(const QDateTime& now) const;
    // Past programmes that started within the last `days` days, newest first.
    QList<EpgEntry> archivedFor(int days, const QDateTime& now) const;
    // The same, grouped by local day of their start: newest day first.
    QList<GuideDay> archivedByDay(int days, const QDateTime& now) const;
    // The programmes that overlap [from, to), by start.
    QList<EpgEntry> within(const QDateTime& from, const QDateTime& to) const;

    void toJson(json::Writer& w) const;
    std::string toJson() const;

    bool operator==(const ChannelGuide&) const = default;
};

// The programmes of several channels over a span of time, as a guide grid asks for them.
struct GuideWindow {
    QList<ChannelGuide> guides; // one per channel asked, in that order: its programmes overlapping the span
    QStringList pending;        // stream ids whose programmes are still being asked for

    bool operator==(const GuideWindow&) const = default;
};

} // namespace orbanix

Q_DECLARE_TYPEINFO(orbanix::EpgEntry, Q_RELOCATABLE_TYPE);
