#pragma once
// What the guide grid shows: the programmes of the listed channels, read where they are kept, and the two
// small models its view lays out. `GuideGridData` holds no copy of the catalog (a view into it) nor of
// the guide (the playlist's whole guide is shared; guides asked one channel at a time are the source's own
// lists); its only table is one guide position per listed channel, found the first time the row is shown.
// The row headers are a `ChannelListModel`; `GuideCellsModel` holds only the cells of the rows and times on
// screen, in slots that are reused as the view scrolls, so a scroll repaints delegates instead of making
// new ones.
#include "models/catalog_query.h"
#include "models/epg.h"
#include "repositories/xmltv_guide.h"
#include "row_edits.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orbanix::ui {

// One programme as the grid reads it.
struct GridProgramme {
    int64_t start = 0; // epoch seconds
    int64_t stop = 0;
    QString title;
    QString description;
};

class GuideGridData {
public:
    // The listed channels; what was found of their guides goes with the old list.
    void setChannels(ChannelList channels);
    // The playlist's whole guide (null: none, its channels' guides come one at a time).
    void setWholeGuide(std::shared_ptr<const XmltvGuide> guide);
    // A guide asked for one channel, by stream id; rows of the whole guide ignore it.
    void setChannelGuide(const QString& streamId, QList<EpgEntry> entries);

    const ChannelList& channels() const { return channels_; }
    const std::shared_ptr<const XmltvGuide>& wholeGuide() const { return whole_; }
    int rowCount() const { return int(channels_.size()); }
    // Whether the row's guide is known: from the whole guide, or asked for and answered.
    bool known(int row) const;
    // The row's programmes, by start; 0 when it has none.
    int count(int row) const;
    int64_t start(int row, int i) const;
    int64_t stop(int row, int i) const;
    // Title and description are read only here, for the cells on screen.
    GridProgramme programme(int row, int i) const;
    // The first programme of the row that ends after `t` (count(row) when none does).
    int firstEndingAfter(int row, int64_t t) const;
    // The programme on at `t`, -1 when none.
    int at(int row, int64_t t) const;
    // The latest end of any programme known, 0 with none.
    int64_t reach() const { return reach_; }
    // Bytes this table holds beyond the catalog and the guides it reads.
    size_t memoryBytes() const;

private:
    struct Source {
        const XmltvGuide::GuideChannel* xmltv = nullptr; // the whole guide's channel
        const QList<EpgEntry>* entries = nullptr;        // a guide asked for one channel
    };
    Source source(int row) const;

    ChannelList channels_;
    std::shared_ptr<const XmltvGuide> whole_;
    // Per row: the whole guide's channel, -1 for none, kUnknown before the row was first looked at.
    static constexpr int32_t kUnknown = -2;
    mutable std::vector<int32_t> guideIndex_;
    QHash<QString, QList<EpgEntry>> fetched_;
    int64_t reach_ = 0;
};

// The cells on screen. A cell keeps its slot while it stays on screen; a slot whose cell went takes one
// that came, so the view's delegates are reused and only the count at the end grows or shrinks.
class GuideCellsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the guide grid controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Phase { Past = 0, Live, Future };
    Q_ENUM(Phase)
    enum Role {
        RowRole = Qt::UserRole + 1,
        StartRole,  // seconds from the grid's start
        LengthRole, // seconds
        TitleRole,
        TimeRole,
        AccessibleNameRole,
        PhaseRole,
        ReplayRole,
        FocusedRole,
        NoGuideRole,
    };
    Q_ENUM(Role)

    struct Cell {
        int row = -1;
        int index = -1; // the programme in the row; -1 for a row without guide
        int64_t start = 0;
        int64_t length = 0;
        QString title;
        QString time;
        QString accessibleName;
        int phase = Future;
        bool replay = false;
        bool focused = false;

        bool sameCell(const Cell& o) const { return row == o.row && index == o.index && start == o.start; }
        bool operator==(const Cell&) const = default;
    };

    explicit GuideCellsModel(QObject* parent = nullptr);
    void setCells(QList<Cell> cells);
    const QList<Cell>& cells() const { return slots_; }
    int count() const { return int(slots_.size()); }
    // The slot of the cell for that programme, -1 when not on screen.
    int slotOf(int row, int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Cell> slots_;
};

} // namespace orbanix::ui
