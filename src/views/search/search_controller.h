#pragma once
// Everything the search section decides: what the results area shows (the prompt, "searching", "no
// results" or the groups), which hits are listed (adult ones and locked channels are left out while adult
// content is blocked, read each time the list is drawn), the row the keyboard is on, and opening a hit
// through the root's hit opener. The QML lays it out.
#include "app/hit_opener.h"
#include "repositories/cross_playlist_index.h"
#include "value_rows_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class TestSearchPlaylists;

namespace orbanix {
class ScreenContext;
class ContentLock;
class AdultGateCubit;
class CatalogCubit;
class LocalizationCubit;
class SearchCubit;
class SettingsCubit;
} // namespace orbanix

namespace orbanix::ui {

class SearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for the search section")
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(bool global READ global NOTIFY stateChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    Q_PROPERTY(Body body READ body NOTIFY stateChanged)
    // One row per group header and per hit: header, section, icon, label, count, title, image, cover,
    // playlistName, hit (the hit's number among the listed ones, -1 on headers), name (for screen readers).
    Q_PROPERTY(orbanix::ui::ValueRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(int hitCount READ hitCount NOTIFY stateChanged)
    // The row of the hit the keyboard is on; -1 without hits.
    Q_PROPERTY(int currentRow READ currentRow NOTIFY currentRowChanged)

public:
    enum class Body { Prompt, Searching, NoResults, Results };
    Q_ENUM(Body)

    struct Dependencies {
        SearchCubit& search;
        CatalogCubit& catalog;
        SettingsCubit& settings;
        AdultGateCubit& adultGate;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
        // Without one, hits list but do not open.
        HitOpener* opener = nullptr;
        // Leaves out the hits of playlists locked by their PIN too; without one only the adult rule holds.
        ContentLock* lock = nullptr;
    };

    // Over the given state holders; messages go to the screen context's message line. The application
    // makes one for its section (its factory is registered at start-up).
    explicit SearchController(Dependencies deps, QObject* parent = nullptr);

    QString query() const;
    bool global() const;
    bool searching() const;
    Body body() const { return body_; }
    ValueRowsModel* rows() { return &rows_; }
    int hitCount() const { return int(listed_.size()); }
    int currentRow() const { return currentRow_; }
    // The hits as listed, in row order.
    const QList<SearchHit>& listed() const { return listed_; }

    // Every edit of the query field.
    Q_INVOKABLE void setQuery(const QString& text);
    // The global switch.
    Q_INVOKABLE void setGlobal(bool global);
    // The clear button: no text, no hits; the scope stays.
    Q_INVOKABLE void clear();
    // Moves the keyboard's row by `steps` hits (headers are passed over), staying within the list.
    Q_INVOKABLE void moveCurrent(int steps);
    Q_INVOKABLE void setCurrentRow(int row);
    // Opens the hit of that row; Enter opens the keyboard's row (the first hit unless moved).
    Q_INVOKABLE void open(int row) { _open(row); }
    Q_INVOKABLE void openCurrent() { _open(currentRow_); }

signals:
    void stateChanged();
    void currentRowChanged();

private:
    friend class ::TestSearchPlaylists;
    QCoro::Task<HitOpenOutcome> _open(int row);

    void redraw();
    int hitOfRow(int row) const;

    QPointer<SearchCubit> search_;
    QPointer<CatalogCubit> catalog_;
    QPointer<SettingsCubit> settings_;
    QPointer<AdultGateCubit> adultGate_;
    ScreenContext& screen_;
    QPointer<HitOpener> opener_;
    QPointer<ContentLock> lock_;

    ValueRowsModel rows_;
    QList<SearchHit> listed_;
    QList<int> hitRows_; // the row of each listed hit
    Body body_ = Body::Prompt;
    int currentRow_ = -1;
};

} // namespace orbanix::ui
