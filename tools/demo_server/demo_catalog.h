#pragma once

// The demo provider's catalog: generated once, the same on every start, with a guide that follows the clock.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace orbanix::demo {

struct DemoCategory {
    QString id;
    QString name;
};

struct DemoChannel {
    int id;
    int num;
    QString name;
    QString categoryId;
    bool archive;
};

struct DemoMovie {
    int id;
    QString name;
    QString categoryId;
    double rating;
    qint64 added;
    QString genre;
    int year;
    int minutes;
};

struct DemoEpisode {
    int id;
    int season;
    int number;
    QString title;
};

struct DemoSeries {
    int id;
    QString name;
    QString categoryId;
    double rating;
    qint64 lastModified;
    QString genre;
    int year;
    std::vector<DemoEpisode> episodes;
};

struct DemoProgramme {
    QString title;
    QString description;
    QDateTime start;
    QDateTime end;
    bool archived;
};

class DemoCatalog {
public:
    DemoCatalog();

    std::vector<DemoCategory> liveCategories, movieCategories, seriesCategories;
    std::vector<DemoChannel> channels;
    std::vector<DemoMovie> movies;
    std::vector<DemoSeries> series;

    const DemoChannel* channel(int id) const;
    const DemoMovie* movie(int id) const;
    const DemoSeries* findSeries(int id) const;
    // Programmes from a day before `now` to a day after it, aligned to the half hour.
    std::vector<DemoProgramme> guide(const DemoChannel& channel, const QDateTime& now) const;
};

} // namespace orbanix::demo
