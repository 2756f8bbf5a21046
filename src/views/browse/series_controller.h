#pragma once
// The series section: the poster grid of series (no progress on the cards), opening a series' page.
#include "movies_controller.h"

namespace orbanix::ui {

class SeriesController : public PosterSectionController {
    Q_OBJECT
    QML_ELEMENT

public:
    // Over the application's state holders; messages go to the window's snack bar.
    explicit SeriesController(QObject* parent = nullptr);
    explicit SeriesController(Dependencies deps, QObject* parent = nullptr);

    const SeriesList& listed() const;
    void open(int row) override;

protected:
    void show(bool blocked) override;
};

} // namespace orbanix::ui
