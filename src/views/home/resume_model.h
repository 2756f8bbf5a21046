#pragma once
// The continue-watching cards of the home overview: one resume mark each, with the cover it shows. A
// progress save moves or repaints its card in place.
#include "models/playlist_state.h"

#include "row_edits.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orbanix::ui {

class ResumeModel : public InPlaceListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { LabelRole = Qt::UserRole + 1, SubtitleRole, CoverRole, ProgressRole, TooltipRole, KeyRole };
    Q_ENUM(Role)

    struct Card {
        WatchMark mark;
        QString cover;
        bool operator==(const Card&) const = default;
    };

    explicit ResumeModel(QObject* parent = nullptr);

    void setCards(QList<Card> cards);
    const QList<Card>& cards() const { return cards_; }
    int count() const { return int(cards_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Card> cards_;
};

} // namespace orbanix::ui
