#pragma once
// The rows of the channels list: one pointer into the shared catalog per channel plus what the viewing
// state says about it (favourite, locked), the selection and the programme on air when its guide is known.
// A new viewing state over the same list repaints only the rows whose marks changed, so a favourite toggle
// keeps the scroll position and every other delegate.
#include "models/catalog_query.h"
#include "models/playlist_state.h"
#include "row_edits.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orbanix::ui {

class ChannelRowModel : public InPlaceListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the channels controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        LogoRole,
        NumberRole,
        StreamIdRole,
        FavoriteRole,
        LockedRole,
        ArchiveRole,
        ArchiveDaysRole,
        SelectedRole,
        NowTitleRole,
    };
    Q_ENUM(Role)

    // The title on air for a channel, empty when its guide is not at hand.
    using NowTitle = std::function<QString(const Channel&)>;

    explicit ChannelRowModel(QObject* parent = nullptr);

    void setNowTitle(NowTitle nowTitle) { nowTitle_ = std::move(nowTitle); }
    // Shows `channels` with the marks of `state`.
    void show(ChannelList channels, const PlaylistState& state);
    // Highlights the row of that stream id (none for an empty id).
    void setSelected(const QString& streamId);
    // Repaints the on-air title of the channel with that stream id.
    void guideArrived(const QString& streamId);
    // The programme on air of every row may have changed.
    void clockMoved();

    const ChannelList& channels() const { return channels_; }
    int count() const { return int(channels_.size()); }
    // The row of a stream id, -1 when not listed.
    int rowOf(const QString& streamId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void repaint(int row, const QList<int>& roles);

    ChannelList channels_;
    OrderedIdSet favorites_;
    OrderedIdSet locked_;
    QString selected_;
    NowTitle nowTitle_;
};

} // namespace orbanix::ui
