#pragma once
// Everything the channels section decides: the category rail, the typed filter and the sort, which
// channels are listed, which one is shown in the detail panel (remembered per category by stream id, so a
// refresh keeps it), the panel's guide, and what playing or opening catch-up pushes. The QML lays it out.
#include "browse_models.h"
#include "models/catalog_query.h"
#include "value_rows_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orbanix {
class ScreenContext;
class AdultGateCubit;
class CatalogCubit;
class LocalizationCubit;
class Navigator;
class SettingsCubit;
struct ChannelGuide;
} // namespace orbanix

namespace orbanix::ui {

class ChannelsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the live section")
    Q_PROPERTY(orbanix::ui::CategoryListModel* categories READ categories CONSTANT)
    Q_PROPERTY(orbanix::ui::ChannelListModel* channels READ channels CONSTANT)
    Q_PROPERTY(orbanix::ui::ValueRowsModel* guide READ guide CONSTANT)
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int sort READ sort WRITE setSort NOTIFY sortChanged)
    Q_PROPERTY(QVariantList sortChoices READ sortChoices CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY listChanged)
    Q_PROPERTY(bool adultBlocked READ adultBlocked NOTIFY listChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedLogo READ selectedLogo NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedHasCatchup READ selectedHasCatchup NOTIFY selectionChanged)
    Q_PROPERTY(bool guideLoading READ guideLoading NOTIFY guideChanged)

public:
    // How long the selection must rest before the panel asks for its guide: arrow keys held over the list
    // would otherwise ask the provider once per row passed.
    static constexpr std::chrono::milliseconds kGuideDelay{350};
    // Upcoming programmes in the panel.
    static constexpr int kGuideRows = 14;
    static constexpr std::chrono::milliseconds kClockTick{30'000};

    // Asks the user for the parental PIN; true once adult content is unlocked.
    using UnlockAdult = std::function<QCoro::Task<bool>()>;

    struct Dependencies {
        CatalogCubit& catalog;
        SettingsCubit& settings;
        AdultGateCubit& adultGate;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
        // Without one, a blocked category stays closed and the user is told so.
        UnlockAdult unlockAdult{};
        // How often the panel's guide and the rows' programme on air follow the clock.
        std::chrono::milliseconds clockTick{kClockTick};
    };

    // Over the given state holders; messages go to the screen context's message line. The application
    // makes one for its section (its factory is registered at start-up).
    explicit ChannelsController(Dependencies deps, QObject* parent = nullptr);
    ~ChannelsController() override;

    CategoryListModel* categories() { return &categories_; }
    ChannelListModel* channels() { return &rows_; }
    ValueRowsModel* guide() { return &guide_; }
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
    int selectedRow() const { return selectedRow_; }
    // The channel in the detail panel; none with an empty list.
    const Channel* selectedChannel() const;
    QString selectedName() const;
    QString selectedLogo() const;
    QString selectedId() const;
    bool selectedHasCatchup() const;
    bool guideLoading() const { return guideLoading_; }
    const QTimer& guideTimer() const { return guideTimer_; }
    // The channels as listed (what playing hands the live player).
    const ChannelList& listed() const { return rows_.channels(); }

    // Selects a category of the rail. An adult category while adult content is blocked asks for the PIN
    // first and stays unselected unless it is unlocked.
    Q_INVOKABLE void selectCategory(const QString& categoryId) { _selectCategory(categoryId); }
    QCoro::Task<void> _selectCategory(QString categoryId);
    // The user picked a row: it becomes the remembered selection of this category.
    Q_INVOKABLE void pick(int row);
    // Opens the live player on the listed channels at that row.
    Q_INVOKABLE void play(int row);
    Q_INVOKABLE void playSelected() { play(selectedRow_); }
    Q_INVOKABLE void toggleFavorite(int row);
    // Opens the catch-up page of the selected channel.
    Q_INVOKABLE void openCatchup();

signals:
    void categoryChanged();
    void queryChanged();
    void sortChanged();
    void listChanged();
    void selectionChanged();
    void guideChanged();

private:
    void refresh();
    void updateSelection();
    void loadGuide();
    QCoro::Task<void> _loadGuide(Channel channel);
    void showGuide(const ChannelGuide& guide);
    // The shown guide again (the clock moved, or its format changed) and the rows' programme on air.
    void redrawGuide();
    QCoro::Task<bool> refuseAdult();
    bool looksAdult(const QString& categoryId) const;

    QPointer<CatalogCubit> catalog_;
    QPointer<SettingsCubit> settings_;
    QPointer<AdultGateCubit> adultGate_;
    ScreenContext& screen_;
    UnlockAdult unlockAdult_;

    CategoryListModel categories_;
    QList<ContentCategory> railCategories_;
    ChannelListModel rows_;
    ValueRowsModel guide_;
    QTimer guideTimer_;
    QTimer clockTimer_;

    QString category_ = QStringLiteral("__all__");
    QString query_;
    ContentSort sort_ = ContentSort::number;
    bool blocked_ = true;
    // Picks by category, and the last pick anywhere (shown where its category has none listed).
    QHash<QString, QString> picks_;
    QString lastPick_;
    int selectedRow_ = -1;
    QString shownId_;
    bool guideLoading_ = false;
    // Guides fetched while this view lives, by stream id: the rows show the programme on air from them.
    QHash<QString, std::shared_ptr<const ChannelGuide>> guides_;
};

} // namespace orbanix::ui
