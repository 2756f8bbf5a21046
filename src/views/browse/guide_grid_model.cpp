/*
 * Answers time questions about a guide grid's rows and keeps the list of cells a view draws from
 * it. A row's programmes come from the whole guide when it has the channel, otherwise from the
 * guide fetched for that channel's stream id; lookups by row go through source(), so both kinds
 * read alike. The cells model takes a complete new set of cells each time and turns it into few
 * row changes, so a cell's position in the model says nothing about its place in the grid.
 */
#include "guide_grid_model.h"

#include <algorithm>

namespace orbanix::ui {

// ---- GuideGridData ----

void GuideGridData::setChannels(ChannelList channels) {
    channels_ = std::move(channels);
    // The cached indexes belong to row numbers, so a new list voids them all. Fetched guides are
    // keyed by stream id and stay usable.
    guideIndex_.assign(size_t(channels_.size()), kUnknown);
}

void GuideGridData::setWholeGuide(std::shared_ptr<const XmltvGuide> guide) {
    if (guide == whole_) return;
    whole_ = std::move(guide);
    std::fill(guideIndex_.begin(), guideIndex_.end(), kUnknown);
    // Starts again from zero, since the previous guide may have reached further than the new one;
    // the fetched guides are then counted back in.
    reach_ = 0;
    if (whole_)
        for (const XmltvGuide::GuideChannel& c : whole_->channels())
            if (!c.programmes.empty()) reach_ = std::max(reach_, c.programmes.back().stop);
    for (const QList<EpgEntry>& entries : std::as_const(fetched_))
        if (!entries.isEmpty()) reach_ = std::max<int64_t>(reach_, entries.last().end.toSecsSinceEpoch());
}

void GuideGridData::setChannelGuide(const QString& streamId, QList<EpgEntry> entries) {
    // Read before the move below empties the list. An empty list is stored too, which makes the
    // channel known with no programmes.
    if (!entries.isEmpty()) reach_ = std::max<int64_t>(reach_, entries.last().end.toSecsSinceEpoch());
    fetched_.insert(streamId, std::move(entries));
}

// The pointers returned lead into whole_ or fetched_, so use them at once and don't keep them
// across a setter.
GuideGridData::Source GuideGridData::source(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    if (whole_) {
        int32_t& index = guideIndex_[size_t(row)];
        // Looked up on the first request for the row and then remembered, which is why a const
        // method writes here. A negative result falls through to the fetched guides.
        if (index == kUnknown) index = int32_t(whole_->indexFor(channels_[row]));
        if (index >= 0) return {.xmltv = &whole_->channels()[size_t(index)], .entries = nullptr};
    }
    const auto it = fetched_.constFind(channels_[row].streamId);
    if (it != fetched_.cend()) return {.xmltv = nullptr, .entries = &*it};
    return {};
}

bool GuideGridData::known(int row) const {
    const Source s = source(row);
    // Once a whole guide is present, a valid row without a match counts as known: its answer is
    // that it has no programmes.
    return s.xmltv || s.entries || (whole_ && row >= 0 && row < rowCount());
}

int GuideGridData::count(int row) const {
    const Source s = source(row);
    if (s.xmltv) return int(s.xmltv->programmes.size());
    if (s.entries) return int(s.entries->size());
    return 0;
}

// Here, as in stop() and programme(), i must be from 0 to count(row) - 1; nothing checks it, and a
// row without a source has nothing to dereference.
int64_t GuideGridData::start(int row, int i) const {
    const Source s = source(row);
    if (s.xmltv) return s.xmltv->programmes[size_t(i)].start;
    return (*s.entries)[i].start.toSecsSinceEpoch();
}

int64_t GuideGridData::stop(int row, int i) const {
    const Source s = source(row);
    if (s.xmltv) return s.xmltv->programmes[size_t(i)].stop;
    return (*s.entries)[i].end.toSecsSinceEpoch();
}

GridProgramme GuideGridData::programme(int row, int i) const {
    const Source s = source(row);
    if (s.xmltv) {
        const EpgEntry e = whole_->entryAt(*s.xmltv, size_t(i));
        const XmltvGuide::Programme& p = s.xmltv->programmes[size_t(i)];
        return {.start = p.start, .stop = p.stop, .title = e.title, .description = e.description};
    }
    const EpgEntry& e = (*s.entries)[i];
    return {.start = e.start.toSecsSinceEpoch(),
            .stop = e.end.toSecsSinceEpoch(),
            .title = e.title,
            .description = e.description};
}

// A binary search, so programmes must be in order of their ends. An end is exclusive: with 100-200
// and 200-300, t = 200 gives 1. Past the last programme the result equals count(row).
int GuideGridData::firstEndingAfter(int row, int64_t t) const {
    const Source s = source(row);
    if (s.xmltv) {
        const auto& p = s.xmltv->programmes;
        return int(std::partition_point(p.begin(), p.end(),
                                        [t](const XmltvGuide::Programme& x) { return x.stop <= t; }) -
                   p.begin());
    }
    if (s.entries)
        return int(std::partition_point(s.entries->cbegin(), s.entries->cend(),
                                        [t](const EpgEntry& e) { return e.end.toSecsSinceEpoch() <= t; }) -
                   s.entries->cbegin());
    return 0;
}

int GuideGridData::at(int row, int64_t t) const {
    const int i = firstEndingAfter(row, t);
    // The count is tested first because start() can't take an index past the end. In a gap the
    // next programme hasn't begun: with 100-200 and 250-300, t = 220 finds index 1, but 250 > 220
    // gives -1.
    return i < count(row) && start(row, i) <= t ? i : -1;
}

// An estimate of the containers' own storage; the whole guide and the programmes inside fetched
// lists aren't included.
size_t GuideGridData::memoryBytes() const {
    return sizeof(*this) + guideIndex_.capacity() * sizeof(int32_t) +
           size_t(channels_.pointers().capacity()) * sizeof(const Channel*) +
           size_t(fetched_.capacity()) * (sizeof(QString) + sizeof(QList<EpgEntry>));
}

// ---- GuideCellsModel ----

GuideCellsModel::GuideCellsModel(QObject* parent)
    : QAbstractListModel(parent) {}

void GuideCellsModel::setCells(QList<Cell> cells) {
    // Cells still on screen keep their slots (repainted when something of them changed); the others go
    // into the slots that freed up, then the count follows.
    QList<Cell> next(slots_.size());
    std::vector<bool> placed(size_t(cells.size()), false);
    std::vector<bool> taken(size_t(slots_.size()), false);
    QHash<QPair<int, int>, int> slotOf;
    slotOf.reserve(slots_.size());
    for (int s = 0; s < slots_.size(); ++s)
        slotOf.insert({slots_[s].row, slots_[s].index}, s);
    for (int i = 0; i < cells.size(); ++i) {
        const int s = slotOf.value({cells[i].row, cells[i].index}, -1);
        // The same row and index aren't enough to keep a slot, sameCell() must agree as well. The
        // taken test stops a repeated cell from claiming one slot twice.
        if (s < 0 || taken[size_t(s)] || !slots_[s].sameCell(cells[i])) continue;
        taken[size_t(s)] = true;
        placed[size_t(i)] = true;
        next[s] = cells[i];
    }
    int freeSlot = 0;
    const auto nextFree = [&] {
        while (freeSlot < slots_.size() && taken[size_t(freeSlot)])
            ++freeSlot;
        return freeSlot;
    };
    QList<Cell> extra;
    for (int i = 0; i < cells.size(); ++i) {
        if (placed[size_t(i)]) continue;
        const int s = nextFree();
        if (s < slots_.size()) {
            taken[size_t(s)] = true;
            next[s] = cells[i];
        } else {
            // Reached only when every old slot is taken, so one call never both removes and
            // inserts rows.
            extra.append(cells[i]);
        }
    }
    // Slots left over at the end go; one left in the middle moves the last cell into it.
    int kept = int(slots_.size());
    while (kept > 0 && !taken[size_t(kept - 1)])
        --kept;
    for (int s = 0; s < kept; ++s) {
        if (taken[size_t(s)]) continue;
        // With slots A B C D and only B and D wanted, D moves into slot 0, the trim below drops
        // slots 3 and 2, and D B remains.
        next[s] = next[kept - 1];
        taken[size_t(s)] = true;
        taken[size_t(kept - 1)] = false;
        while (kept > 0 && !taken[size_t(kept - 1)])
            --kept;
    }
    const int before = int(slots_.size());
    // Runs before the removal, so a cell moved from the end already shows in its new slot when the
    // old one goes.
    for (int s = 0; s < std::min(kept, before); ++s) {
        if (slots_[s] == next[s]) continue;
        slots_[s] = next[s];
        emit dataChanged(index(s), index(s));
    }
    if (kept < before) {
        beginRemoveRows({}, kept, before - 1);
        slots_.resize(kept);
        endRemoveRows();
    }
    if (!extra.isEmpty()) {
        beginInsertRows({}, int(slots_.size()), int(slots_.size() + extra.size()) - 1);
        slots_.append(extra);
        endInsertRows();
    }
    if (int(slots_.size()) != before) emit countChanged();
}

// Returns a position in this model, not a grid row; the next setCells() may change it.
int GuideCellsModel::slotOf(int row, int index) const {
    for (int s = 0; s < slots_.size(); ++s)
        if (slots_[s].row == row && slots_[s].index == index) return s;
    return -1;
}

int GuideCellsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant GuideCellsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Cell& c = slots_[index.row()];
    switch (role) {
    case RowRole:
        return c.row;
    case StartRole:
        return double(c.start);
    case LengthRole:
        return double(c.length);
    case TitleRole:
    case Qt::DisplayRole:
        return c.title;
    case TimeRole:
        return c.time;
    case AccessibleNameRole:
        return c.accessibleName;
    case PhaseRole:
        return c.phase;
    case ReplayRole:
        return c.replay;
    case FocusedRole:
        return c.focused;
    case NoGuideRole:
        // A negative index marks the cell standing in for a row without programmes.
        return c.index < 0;
    default:
        return {};
    }
}

// Delegates bind to these names, so renaming one breaks the views that use it.
QHash<int, QByteArray> GuideCellsModel::roleNames() const {
    return {{RowRole, "row"},        {StartRole, "start"},   {LengthRole, "length"},
            {TitleRole, "title"},    {TimeRole, "time"},     {AccessibleNameRole, "accessibleName"},
            {PhaseRole, "phase"},    {ReplayRole, "replay"}, {FocusedRole, "focused"},
            {NoGuideRole, "noGuide"}};
}

} // namespace orbanix::ui
