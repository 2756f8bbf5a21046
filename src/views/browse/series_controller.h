#pragma once
// The series section: the poster grid of series (no progress on the cards), opening a series' page.
#include "movies_controller.h"

namespace orbanix::ui {

class SeriesController : public PosterSectionController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the series section")

public:
    // Over the given state holders; messages go to the screen context's message line. The application
    // makes one for its section (its factory is registered at start-up).
    explicit SeriesController(Dependencies deps, QObject* parent = nullptr);

    const SeriesList& listed() const;
    void open(int row) override;

protected:
    void show(bool blocked) override;
};

} // namespace orbanix::ui
