#pragma once
// Everything the TV guide grid decides: the same category rail, filter, sort, hidden and parental rules as
// the channels view; the time span (half-hour slots from the oldest day of archive the listed channels
// offer to as far as their guide reaches); which cells are on screen; the focused programme and how the
// keys move it (programme to programme in time, across channels keeping the time, a screen at a time, back
// to now); and what choosing a programme does (on air: the live player; archived with catch-up: the
// archive; otherwise its details). Guides come whole from the playlist's guide file when its source keeps
// one; otherwise one channel at a time for the rows on screen only, a few at a time.
#include "browse_models.h"
#include "guide_grid_model.h"
#include "models/catalog_query.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace orbanix {
class ScreenContext;
class AdultGateCubit;
class CatalogCubit;
class SettingsCubit;
} // namespace orbanix

namespace orbanix::ui {

class GuideGridController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the guide section")
    Q_PROPERTY(orbanix::ui::CategoryListModel* categories READ categories CONSTANT)
    Q_PROPERTY(orbanix::ui::ChannelListModel* rows READ rows CONSTANT)
    Q_PROPERTY(orbanix::ui::GuideCellsModel* cells READ cells CONSTANT)
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int sort READ sort WRITE setSort NOTIFY sortChanged)
    Q_PROPERTY(QVariantList sortChoices READ sortChoices CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY listChanged)
    Q_PROPERTY(bool adultBlocked READ adultBlocked NOTIFY listChanged)
    Q_PROPERTY(int slotSeconds READ slotSeconds CONSTANT)
    Q_PROPERTY(int slotCount READ slotCount NOTIFY spanChanged)
    Q_PROPERTY(double spanSeconds READ spanSeconds NOTIFY spanChanged)
    Q_PROPERTY(double nowOffset READ nowOffset NOTIFY clockMoved)
    Q_PROPERTY(int labelsRevision READ labelsRevision NOTIFY labelsChanged)
    Q_PROPERTY(bool guideLoading READ guideLoading NOTIFY guideLoadingChanged)
    Q_PROPERTY(int focusRow READ focusRow NOTIFY focusChanged)
    Q_PROPERTY(double focusStart READ focusStart NOTIFY focusChanged)
    Q_PROPERTY(double focusLength READ focusLength NOTIFY focusChanged)
    Q_PROPERTY(QString focusName READ focusName NOTIFY focusChanged)
    Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY detailChanged)
    Q_PROPERTY(QString detailTitle READ detailTitle NOTIFY detailChanged)
    Q_PROPERTY(QString detailWhen READ detailWhen NOTIFY detailChanged)
    Q_PROPERTY(QString detailChannel READ detailChannel NOTIFY detailChanged)
    Q_PROPERTY(QString detailDescription READ detailDescription NOTIFY detailChanged)

public:
    static constexpr int kSlotSeconds = 1800;
    // Guides asked one channel at a time: never more than this many at once.
    static constexpr int kParallelGuides = 4;
    // The span starts no further back than this, whatever archive a channel claims.
    static constexpr int kMaxArchiveDays = 14;
    // Nor reaches further ahead than this past its start.
    static constexpr int kMaxSpanDays = 21;
    // Rows and time beyond the screen whose cells exist already, so a short scroll finds them made.
    static constexpr int kRowMargin = 3;
    static constexpr int64_t kTimeMargin = 3600;
    static constexpr std::chrono::milliseconds kClockTick{30'000};
    // A channel's guide asked on its own is asked again for a row on screen after this long (the source
    // keeps it as long).
    static constexpr int64_t kGuideRefresh = 600;

    using UnlockAdult = std::function<QCoro::Task<bool>()>;

    struct Dependencies {
        CatalogCubit& catalog;
        SettingsCubit& settings;
        AdultGateCubit& adultGate;
        ScreenContext& screen;
        UnlockAdult unlockAdult{};
        // How often the now line, the cells' phases and the whole guide follow the clock.
        std::chrono::milliseconds clockTick{kClockTick};
    };

    explicit GuideGridController(Dependencies deps, QObject* parent = nullptr);
    ~GuideGridController() override;

    CategoryListModel* categories() { return &categories_; }
    ChannelListModel* rows() { return &rows_; }
    GuideCellsModel* cells() { return &cells_; }
    const GuideGridData& data() const { return data_; }
    const QString& category() const { return category_; }
    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    int sort() const { return int(sort_); }
    void setSort(int sort);
    // The sorts the filter bar offers, with their labels' keys.
    static const QList<ContentSort>& sorts();
    QVariantList sortChoices() const;
    QString countText() const;
    bool adultBlocked() const { return blocked_; }
    const ChannelList& listed() const { return data_.channels(); }

    int slotSeconds() const { return kSlotSeconds; }
    int slotCount() const { return int((end_ - origin_) / kSlotSeconds); }
    double spanSeconds() const { return double(end_ - origin_); }
    // Epoch seconds of the grid's first slot and of its end.
    int64_t origin() const { return origin_; }
    int64_t end() const { return end_; }
    double nowOffset() const;
    int labelsRevision() const { return labelsRevision_; }
    bool guideLoading() const { return wholeLoading_ || inFlight_ > 0; }
    int inFlight() const { return inFlight_; }

    int focusRow() const { return focusRow_; }
    // The focused programme in the row, -1 for a row without guide.
    int focusIndex() const { return focusIndex_; }
    double focusStart() const;
    double focusLength() const;
    QString focusName() const;
    // The focused cell's title (the channel's name in a row without guide).
    QString focusTitle() const;

    bool detailOpen() const { return detailOpen_; }
    const QString& detailTitle() const { return detailTitle_; }
    const QString& detailWhen() const { return detailWhen_; }
    const QString& detailChannel() const { return detailChannel_; }
    const QString& detailDescription() const { return detailDescription_; }

    // A slot's label ("20:30" in the app's clock format) and its day's ("Tue, 10/03").
    Q_INVOKABLE QString slotLabel(int slot) const;
    Q_INVOKABLE QString dayLabel(double offset) const;

    Q_INVOKABLE void selectCategory(const QString& categoryId) { _selectCategory(categoryId); }
    QCoro::Task<void> _selectCategory(QString categoryId);

    // What is on screen: rows from `firstRow`, `rowCount` of them, and the time from `from` to `to`
    // (seconds from the grid's start).
    Q_INVOKABLE void setViewport(int firstRow, int rowCount, double from, double to);

    Q_INVOKABLE void moveLeft();
    Q_INVOKABLE void moveRight();
    Q_INVOKABLE void moveUp() { moveRows(-1); }
    Q_INVOKABLE void moveDown() { moveRows(1); }
    Q_INVOKABLE void pageUp() { moveRows(-pageRows()); }
    Q_INVOKABLE void pageDown() { moveRows(pageRows()); }
    // Focuses the programme on air in the focused row; the view brings now into sight.
    Q_INVOKABLE void jumpToNow();
    // Focuses the cell in that slot of the cells model.
    Q_INVOKABLE void focusSlot(int slot);
    // Plays the focused programme, or opens its details.
    Q_INVOKABLE void activate();
    Q_INVOKABLE void closeDetail();

signals:
    void categoryChanged();
    void queryChanged();
    void sortChanged();
    void listChanged();
    void spanChanged();
    void clockMoved();
    void labelsChanged();
    void guideLoadingChanged();
    void focusChanged();
    // The focus moved by a key: the view brings the focused cell into sight.
    void focusMovedByKey();
    // Home was pressed: the view brings now into sight.
    void nowRequested();
    void detailChanged();

private:
    void refresh();
    void updateSpan();
    void rebuildCells();
    void tick();
    void loadWholeGuide();
    QCoro::Task<void> _loadWholeGuide();
    void askVisibleGuides();
    void pumpGuides();
    QCoro::Task<void> _fetchGuide(Channel channel);
    QCoro::Task<bool> refuseAdult();
    bool looksAdult(const QString& categoryId) const;
    bool h12() const;
    int pageRows() const { return std::max(1, viewRows_ - 1); }
    void moveRows(int delta);
    // The programme of the row at `t`, else the next one, else the last: -1 for a row without any.
    int programmeNear(int row, int64_t t) const;
    void setFocus(int row, int index, bool byKey);
    bool replayable(const Channel& channel, int64_t start, int64_t stop, int64_t now) const;
    GuideCellsModel::Cell cellFor(int row, int index, int64_t now) const;
    QString timeRange(int64_t start, int64_t stop) const;
    EpgEntry entryAt(int row, int index) const;

    QPointer<CatalogCubit> catalog_;
    QPointer<SettingsCubit> settings_;
    QPointer<AdultGateCubit> adultGate_;
    ScreenContext& screen_;
    UnlockAdult unlockAdult_;

    CategoryListModel categories_;
    QList<ContentCategory> railCategories_;
    ChannelListModel rows_;
    GuideCellsModel cells_;
    GuideGridData data_;
    QTimer clockTimer_;

    QString category_ = QStringLiteral("__all__");
    QString query_;
    ContentSort sort_ = ContentSort::number;
    bool blocked_ = true;
    QString playlistId_;

    int64_t origin_ = 0;
    int64_t end_ = 0;
    int labelsRevision_ = 0;
    bool h12_ = false;

    // On screen (rows, and epoch seconds), and the larger area whose cells exist.
    int viewFirst_ = 0;
    int viewRows_ = 0;
    int64_t viewFrom_ = 0;
    int64_t viewTo_ = 0;
    bool viewKnown_ = false;
    int areaFirst_ = 0;
    int areaLast_ = -1;
    int64_t areaFrom_ = 0;
    int64_t areaTo_ = 0;

    int focusRow_ = -1;
    int focusIndex_ = -1;
    QString focusId_;
    // The time up and down keep.
    int64_t anchor_ = 0;

    bool wholeLoading_ = false;
    bool wholeAnswered_ = false;
    // Guides asked one channel at a time: when each was asked (epoch seconds, by stream id), those
    // waiting for their turn, and how many are on their way.
    QHash<QString, int64_t> asked_;
    std::deque<Channel> waiting_;
    int inFlight_ = 0;

    bool detailOpen_ = false;
    QString detailTitle_;
    QString detailWhen_;
    QString detailChannel_;
    QString detailDescription_;
};

} // namespace orbanix::ui
