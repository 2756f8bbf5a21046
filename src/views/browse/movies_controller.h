#pragma once
// The movies and series sections: the category rail, the typed filter, the four sorts, the count and the
// poster grid over the open catalog, redrawn in place whenever the catalog, its viewing state, the
// settings or the adult unlock change (a favourite or a progress save repaints one card, the scroll stays).
// Opening a poster pushes its detail page through the navigator.
#include "browse_models.h"
#include "models/catalog_query.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orbanix {
class ScreenContext;
class AdultGateCubit;
class CatalogCubit;
class LocalizationCubit;
class Navigator;
class SettingsCubit;
} // namespace orbanix

namespace orbanix::ui {

class PosterSectionController : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(orbanix::ui::CategoryListModel* categories READ categories CONSTANT)
    Q_PROPERTY(orbanix::ui::PosterModel* posters READ posters CONSTANT)
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int sort READ sort WRITE setSort NOTIFY sortChanged)
    Q_PROPERTY(QVariantList sortChoices READ sortChoices CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY listChanged)
    Q_PROPERTY(bool adultBlocked READ adultBlocked NOTIFY listChanged)

public:
    // Asks the user for the parental PIN; true once adult content is unlocked.
    using UnlockAdult = std::function<QCoro::Task<bool>()>;

    struct Dependencies {
        CatalogCubit& catalog;
        SettingsCubit& settings;
        AdultGateCubit& adultGate;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
        // Without one, a blocked adult category is refused with "adult_locked".
        UnlockAdult unlockAdult{};
    };

    PosterSectionController(CatalogSection section, Dependencies deps, QObject* parent = nullptr);

    CategoryListModel* categories() { return &categories_; }
    PosterModel* posters() { return &posters_; }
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

    // Selects a category of the rail; an adult one asks for the parental PIN first while adult content is
    // blocked, and opens only once it is unlocked. The one unlock path of the section.
    Q_INVOKABLE void selectCategory(const QString& categoryId) { _selectCategory(categoryId); }
    QCoro::Task<void> _selectCategory(QString categoryId);
    // Opens the detail page of the poster at that row.
    Q_INVOKABLE virtual void open(int row) = 0;

signals:
    void categoryChanged();
    void queryChanged();
    void sortChanged();
    void listChanged();

protected:
    void refresh();
    // The section's list for the current filters, into the poster model.
    virtual void show(bool blocked) = 0;

    QPointer<CatalogCubit> catalog_;
    QPointer<SettingsCubit> settings_;
    QPointer<AdultGateCubit> adultGate_;
    ScreenContext& screen_;
    CatalogSection section_;
    CategoryListModel categories_;
    QList<ContentCategory> railCategories_;
    PosterModel posters_;
    QString category_ = QStringLiteral("__all__");
    QString query_;
    ContentSort sort_ = ContentSort::added;
    bool blocked_ = true;
    UnlockAdult unlockAdult_;
};

class MoviesController : public PosterSectionController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the movies section")

public:
    // Over the given state holders; messages go to the screen context's message line. The application
    // makes one for its section (its factory is registered at start-up).
    explicit MoviesController(Dependencies deps, QObject* parent = nullptr);

    const MovieList& listed() const;
    void open(int row) override;

protected:
    void show(bool blocked) override;
};

} // namespace orbanix::ui
