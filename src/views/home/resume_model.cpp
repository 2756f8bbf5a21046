/*
 * Serves the resume cards to QML as a flat list and turns each new list of cards into edits of the
 * rows already there, matched by mark key.
 */
#include "resume_model.h"

namespace orbanix::ui {

ResumeModel::ResumeModel(QObject* parent)
    : InPlaceListModel(parent) {}

void ResumeModel::setCards(QList<Card> cards) {
    if (cards == cards_) return;
    // The key names a card across two lists: a card whose progress changed keeps its key, so it
    // counts as the same row.
    auto keyOf = [](const QList<Card>& l, int row) { return l[row].mark.key; };
    auto without = [](const QList<Card>& l, int at, int n) {
        QList<Card> rest = l;
        rest.remove(at, n);
        return rest;
    };
    if (replaceRows(cards_, std::move(cards), keyOf, without)) emit countChanged();
}

int ResumeModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant ResumeModel::data(const QModelIndex& index, int role) const {
    // An invalid or out-of-range index ends here, which keeps the access to `cards_` below within
    // bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Card& card = cards_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return card.mark.label;
    case SubtitleRole:
        return card.mark.subtitle.value_or(QString());
    case CoverRole:
        return card.cover;
    case ProgressRole:
        return card.mark.progress();
    case TooltipRole:
        // The line break goes in only before a subtitle with text; otherwise the tooltip would end
        // in an empty line.
        return card.mark.subtitle && !card.mark.subtitle->isEmpty()
                   ? card.mark.label + QLatin1Char('\n') + *card.mark.subtitle
                   : card.mark.label;
    case KeyRole:
        return card.mark.key;
    }
    return {};
}

QHash<int, QByteArray> ResumeModel::roleNames() const {
    return {{LabelRole, "label"},       {SubtitleRole, "subtitle"}, {CoverRole, "cover"},
            {ProgressRole, "progress"}, {TooltipRole, "tooltip"},   {KeyRole, "markKey"}};
}

} // namespace orbanix::ui
