#pragma once
// Everything the playlists page decides: one tile per configured playlist (border, icon, tag and the
// subtitle of kind, expiry, connections and measured size, plus the last sync), switching to a playlist
// (its PIN first when it is protected) until its catalog has loaded, and protecting or unprotecting a
// playlist with the PIN dialog. The QML lays it out.
#include "models/playlist.h"
#include "sync_status.h"
#include "value_rows_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>

class TestSearchPlaylists;

namespace orbanix {
class ScreenContext;
class CatalogCubit;
class ContentLock;
class LocalStore;
class LocalizationCubit;
class Navigator;
class PinPrompt;
class PlaylistCubit;
class SettingsCubit;
} // namespace orbanix

namespace orbanix::ui {

class PlaylistsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    // One row per playlist: playlistId, title, isProtected, active, tag, tagError, subtitle, lastSync, busy,
    // label (for screen readers), menuText (the PIN entry of its menu).
    Q_PROPERTY(orbanix::ui::ValueRowsModel* tiles READ tiles CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY tilesChanged)
    // The playlist whose catalog is loading after a selection; empty when none.
    Q_PROPERTY(QString busyId READ busyId NOTIFY tilesChanged)
    // The download of the busy playlist's catalog, for its tile; a cancel of a first download makes the
    // playlist active before it active again and keeps this page open.
    Q_PROPERTY(orbanix::ui::SyncStatus* sync READ sync CONSTANT)

public:
    using Translate = std::function<QString(const QString&)>;

    struct Dependencies {
        PlaylistCubit& playlists;
        CatalogCubit& catalog;
        SettingsCubit& settings;
        LocalStore& store;
        PinPrompt& prompt;
        // Translations, clock, where pages open and where messages go.
        ScreenContext& screen;
        // Told when a playlist's PIN was entered or chosen, so the playlist shows once it is active.
        ContentLock* lock = nullptr;
    };

    // What a tile says. `tag` is "account_expired" (error colour) for an expired playlist, otherwise
    // "active" for the active one, otherwise empty; translated.
    struct TileText {
        QString tag;
        bool tagError = false;
        QString subtitle;
        QString lastSync;
    };
    static TileText tileText(const Playlist& playlist, bool active, std::optional<int64_t> measuredSize,
                             const QDateTime& now, const Translate& t);

    PlaylistsController(Dependencies deps, QObject* parent = nullptr);

    ValueRowsModel* tiles() { return &tiles_; }
    bool empty() const { return tiles_.count() == 0; }
    QString busyId() const { return busyId_; }
    SyncStatus* sync() { return &sync_; }

    // Clicking a tile: asks the PIN of a protected playlist, makes it active, waits for its catalog and
    // closes the page. Ignored while another selection is loading. True when the page was closed.
    Q_INVOKABLE void select(int row) { _select(idAt(row)); }
    // The tile's menu entry: removes the protection (asking the current PIN) or sets a new PIN (twice).
    Q_INVOKABLE void togglePin(int row) { _togglePin(idAt(row)); }
    // Closes this page.
    Q_INVOKABLE void close();

signals:
    void tilesChanged();

private:
    friend class ::TestSearchPlaylists;
    QCoro::Task<bool> _select(QString id);
    QCoro::Task<void> _togglePin(QString id);

    QString idAt(int row) const;
    std::optional<Playlist> byId(const QString& id) const;
    void redraw();
    QCoro::Task<void> measure(QString id);
    QCoro::Task<bool> _switchTo(Playlist playlist);
    QCoro::Task<bool> waitForCatalog(QString id);
    void setBusy(const QString& id);
    void followSync();

    QPointer<PlaylistCubit> playlists_;
    QPointer<CatalogCubit> catalog_;
    QPointer<SettingsCubit> settings_;
    LocalStore& store_;
    QPointer<PinPrompt> prompt_;
    ScreenContext& screen_;
    QPointer<ContentLock> lock_;

    ValueRowsModel tiles_;
    // Disk use of each playlist's folder, measured once while this page lives.
    QHash<QString, int64_t> sizes_;
    QHash<QString, bool> measuring_;
    QString busyId_;
    bool selecting_ = false;
    SyncStatus sync_;
};

} // namespace orbanix::ui
