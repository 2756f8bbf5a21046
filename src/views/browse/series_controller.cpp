/*
 * Fills the shared poster section with series: the base class handles filters and locking, and
 * this class supplies the query and the page to open.
 */
#include "series_controller.h"

#include "app/navigator.h"
#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"

namespace orbanix::ui {

SeriesController::SeriesController(Dependencies deps, QObject* parent)
    : PosterSectionController(CatalogSection::series, deps, parent) {
    // Called here because the base constructor cannot reach this class's show().
    refresh();
}

const SeriesList& SeriesController::listed() const {
    static const SeriesList none;
    const SeriesList* list = posters_.series();
    return list ? *list : none;
}

void SeriesController::show(bool blocked) {
    const CatalogState& state = catalog_->state();
    posters_.setSeries(querySeries(blocked, *state.index, category_, sort_, state.userState, query_),
                       state.userState, true);
}

void SeriesController::open(int row) {
    const SeriesList& list = listed();
    // Rows index the list as currently filtered, so one outside it is ignored.
    if (row < 0 || row >= list.size()) return;
    screen_.navigator().push(SeriesDetailPage{list[row]});
}

} // namespace orbanix::ui
