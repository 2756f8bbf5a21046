/*
 * Turns the configured playlists into tile rows and carries out the two actions of a tile:
 * switching to its playlist and changing its PIN. A change in the cubits leads to redraw, which
 * rebuilds the rows from their current state, the measured sizes and busyId_. The actions are
 * coroutines, and the page can be destroyed while they wait, so they test a QPointer to it before
 * touching its members again. A switch runs from _select through _switchTo, which asks the PIN,
 * saves the choice, waits for the catalog and closes the page.
 */
#include "playlists_controller.h"

#include "app/content_lock.h"
#include "app/navigator.h"
#include "app/pin_prompt.h"
#include "app/screen_context.h"
#include "blocs/catalog_cubit.h"
#include "blocs/localization_cubit.h"
#include "blocs/playlist_cubit.h"
#include "blocs/settings_cubit.h"
#include "repositories/local_store.h"
#include "shared/signal_wait.h"

#include <QLocale>

#include <exception>

namespace orbanix::ui {

namespace {

// The column order of a row. redraw fills each QVariantList by position, so a role added or moved
// here needs the same change there.
const QList<QByteArray> kRoles = {"playlistId", "title",    "isProtected", "active", "tag",     "tagError",
                                  "subtitle",   "lastSync", "busy",        "label",  "menuText"};

const QString kSeparator = QStringLiteral("  \u00B7  ");

} // namespace

// The clock, the translator and the measured size come in as arguments, so no page is needed to
// work out a tile.
PlaylistsController::TileText PlaylistsController::tileText(const Playlist& p, bool active,
                                                            std::optional<int64_t> measuredSize,
                                                            const QDateTime& now, const Translate& t) {
    TileText out;
    // Expiry is tested first, so a playlist that is both active and expired is tagged as expired.
    if (p.isExpired(now)) {
        out.tag = t(QStringLiteral("account_expired"));
        out.tagError = true;
    } else if (active) {
        out.tag = t(QStringLiteral("active"));
    }
    // The kind is present for every playlist and the other parts only when known. With no expiry,
    // a limit of 2 and no size yet, the subtitle is the kind, the separator and the connections
    // text ending in 2.
    QStringList parts;
    parts << t(p.kind == PlaylistKind::xtream ? QStringLiteral("xtream_codes")
                                              : QStringLiteral("m3u_playlist"));
    if (p.expiresAt)
        parts << t(QStringLiteral("expire_date")) + QStringLiteral(": ") +
                     QLocale().toString(p.expiresAt->date(), QStringLiteral("dd/MM/yyyy"));
    if (p.maxConnections && *p.maxConnections > 0)
        parts << t(QStringLiteral("max_connections")) + QStringLiteral(": ") +
                     QString::number(*p.maxConnections);
    // A size of 0 is what measure records after an error, so it is left out just like a size not
    // measured yet.
    if (measuredSize && *measuredSize > 0) parts << formatBytes(*measuredSize);
    out.subtitle = parts.join(kSeparator);
    if (p.lastSyncAt)
        out.lastSync = t(QStringLiteral("last_sync")) + QStringLiteral(": ") +
                       QLocale().toString(*p.lastSyncAt, QStringLiteral("dd/MM/yyyy HH:mm"));
    return out;
}

// The store and the screen context are kept as plain references and must outlive the page. The
// other collaborators sit in QPointers, which turn null when their object is destroyed.
PlaylistsController::PlaylistsController(Dependencies deps, QObject* parent)
    : QObject(parent)
    , playlists_(&deps.playlists)
    , catalog_(&deps.catalog)
    , settings_(&deps.settings)
    , store_(deps.store)
    , prompt_(&deps.prompt)
    , screen_(deps.screen)
    , lock_(deps.lock)
    , tiles_(kRoles)
    , sync_([this](const QString& key) { return screen_.t(key); }) {
    // The tiles follow the configuration: a PIN, a switch, a sync's new expiry or a portal change.
    connect(playlists_, &PlaylistCubit::stateChanged, this, &PlaylistsController::redraw);
    // The rows hold text that is already translated, so a new language means building them again.
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, this, &PlaylistsController::redraw);
    connect(&screen_.strings(), &LocalizationCubit::stateChanged, &sync_, &SyncStatus::retranslate);
    connect(catalog_, &CatalogCubit::stateChanged, this, &PlaylistsController::followSync);
    redraw();
}

// Hands over the catalog's progress only while it is loading the playlist chosen here. A refresh
// that runs while busyId_ is empty therefore shows on no tile.
void PlaylistsController::followSync() {
    const CatalogState* s = catalog_ ? &catalog_->state() : nullptr;
    const bool ours = s && !busyId_.isEmpty() && s->playlist && s->playlist->id == busyId_ &&
                      s->status == CatalogStatus::loading;
    sync_.follow(ours ? s->sync : nullptr);
}

// The actions carry this id instead of the row, because a redraw during their waits may renumber
// the rows.
QString PlaylistsController::idAt(int row) const {
    return tiles_.value(row, "playlistId").toString();
}

// Returns a copy, so a caller can keep it across a wait while the cubit's list changes. An empty
// or unknown id gives nullopt.
std::optional<Playlist> PlaylistsController::byId(const QString& id) const {
    if (!playlists_ || id.isEmpty()) return std::nullopt;
    for (const Playlist& p : playlists_->state().playlists)
        if (p.id == id) return p;
    return std::nullopt;
}

void PlaylistsController::redraw() {
    if (!playlists_) return;
    const PlaylistsState& state = playlists_->state();
    const QDateTime at = screen_.now();
    const Translate translate = [this](const QString& key) { return screen_.t(key); };
    QList<QVariantList> rows;
    for (const Playlist& p : state.playlists) {
        // Starts at most one measurement per playlist: measuring_ covers the time it runs and
        // sizes_ the time after. With three new playlists the first pass starts three, and each
        // one redraws when it ends.
        if (!sizes_.contains(p.id) && !measuring_.value(p.id)) measure(p.id);
        const bool active = state.activeId && *state.activeId == p.id;
        const std::optional<int64_t> size =
            sizes_.contains(p.id) ? std::optional<int64_t>(sizes_.value(p.id)) : std::nullopt;
        const TileText text = tileText(p, active, size, at, translate);
        const QString menuText = screen_.t(p.isProtected() ? QStringLiteral("parent_control_off")
                                                           : QStringLiteral("protect_with_pin"));
        // A playlist named Home with the tag Active is read out as "Home, Active"; without a tag
        // the name stands alone.
        QString label = p.name;
        if (!text.tag.isEmpty()) label += QStringLiteral(", ") + text.tag;
        rows.append(QVariantList{p.id, p.name, p.isProtected(), active, text.tag, text.tagError,
                                 text.subtitle, text.lastSync, busyId_ == p.id, label, menuText});
    }
    tiles_.setRows(std::move(rows));
    // This signal also announces empty and busyId, which have no signal of their own.
    emit tilesChanged();
}

QCoro::Task<void> PlaylistsController::measure(QString id) {
    // Marked before the first wait, so a redraw in the meantime does not measure the same playlist
    // again.
    measuring_.insert(id, true);
    QPointer<PlaylistsController> self(this);
    int64_t bytes = 0;
    try {
        bytes = co_await store_.playlistSize(id);
    } catch (const std::exception&) {
        // The failure is recorded as 0 below. Without an entry in sizes_, the redraw at the end
        // would start the measurement again, over and over while the error lasts.
        bytes = 0;
    }
    if (!self) co_return;
    measuring_.remove(id);
    sizes_.insert(id, bytes);
    redraw();
}

void PlaylistsController::setBusy(const QString& id) {
    if (busyId_ == id) return;
    // Set before the two calls, since both followSync and redraw read it.
    busyId_ = id;
    followSync();
    redraw();
}

QCoro::Task<bool> PlaylistsController::_select(QString id) {
    // One selection at a time: a second click while a PIN is asked or a catalog loads would race the first.
    if (selecting_ || !playlists_ || !catalog_ || !settings_ || !prompt_) co_return false;
    std::optional<Playlist> playlist = byId(id);
    if (!playlist) co_return false;
    QPointer<PlaylistsController> self(this);
    selecting_ = true;
    const bool closed = co_await _switchTo(*playlist);
    // Reached after a refused PIN or a failed load as well, so the next click is accepted.
    if (self) selecting_ = false;
    co_return closed;
}

// Returns true only after close() was called. Every earlier exit leaves the page open, and those
// after setBusy(id) with the page still alive clear the busy mark, except when a cubit has gone.
QCoro::Task<bool> PlaylistsController::_switchTo(Playlist chosen) {
    const QString id = chosen.id;
    std::optional<Playlist> playlist = std::move(chosen);
    QPointer<PlaylistsController> self(this);
    if (playlist->isProtected()) {
        const QString target = PinPrompt::playlistTarget(id);
        const std::optional<QString> pin = co_await prompt_->askPin(
            QStringLiteral("playlist_protected"), QStringLiteral("put_pin_code"), false, target);
        if (!self || !pin || !prompt_ || !playlists_) co_return false;
        // Read again because the playlist may have been removed or given another PIN while the
        // dialog was open; the entered PIN is checked against the current record.
        playlist = byId(id);
        if (!playlist) co_return false;
        if (!playlists_->verifyPin(*playlist, *pin)) {
            prompt_->reportWrongPin(target);
            screen_.say(screen_.t(QStringLiteral("pin_incorrect")));
            co_return false;
        }
        prompt_->reportRightPin(target);
        // Before the switch, so the root opens it instead of asking its PIN again.
        if (lock_) lock_->unlockPlaylist(id);
    }

    setBusy(id);
    // Both values are taken before the selection changes them: wasOpen decides whether the catalog
    // is opened again below, and previous is where a cancelled download returns to.
    const bool wasOpen = catalog_->state().playlist && catalog_->state().playlist->id == id;
    const std::optional<QString> previous = playlists_->state().activeId;
    try {
        co_await playlists_->selectPlaylist(id);
    } catch (const std::exception&) {
        if (!self) co_return false;
        setBusy({});
        screen_.say(screen_.t(QStringLiteral("update_failed")));
        co_return false;
    }
    if (!self || !catalog_ || !settings_) co_return false;
    // A newly active playlist is opened by the root as soon as the choice is saved; the open one is
    // loaded again here, from cache or provider as the policy says.
    const std::optional<Playlist>& now = catalog_->state().playlist;
    if (wasOpen || !now || now->id != id) {
        // waitForCatalog accepts a ready state at once, so the state of an earlier load must be
        // cleared before the wait starts.
        catalog_->reset();
        catalog_->open(*playlist, settings_->state().autoUpdate);
    }
    const bool loaded = co_await waitForCatalog(id);
    if (!self) co_return false;
    setBusy({});
    // False means that the catalog turned to another playlist or went away, so this page is left
    // as it is.
    if (!loaded) co_return false;
    // A first download cancelled: back to where the person came from, the playlist active before, this
    // page still open.
    const CatalogState& outcome = catalog_->state();
    // Only a cancelled load goes back; another failure falls through and closes the page. With A
    // active, choosing B and cancelling selects A again. Nothing is selected when there was no
    // active playlist or it was the chosen one itself.
    if (outcome.status == CatalogStatus::failure && outcome.cancelled) {
        if (previous && *previous != id && playlists_) {
            const QString back = *previous;
            try {
                co_await playlists_->selectPlaylist(back);
            } catch (const std::exception&) {
                if (self) screen_.say(screen_.t(QStringLiteral("update_failed")));
            }
        }
        co_return false;
    }
    close();
    co_return true;
}

// Looks at the state before each wait, so a catalog that has already finished returns without
// waiting for a signal. True means the load ended, whether ready or failed; the caller tells them
// apart.
QCoro::Task<bool> PlaylistsController::waitForCatalog(QString id) {
    QPointer<PlaylistsController> self(this);
    QPointer<CatalogCubit> catalog = catalog_;
    while (catalog) {
        const CatalogState& s = catalog->state();
        const bool ours = s.playlist && s.playlist->id == id;
        // A failed load is shown by the home screen; the wait is over either way.
        if (ours && (s.status == CatalogStatus::ready || s.status == CatalogStatus::failure)) co_return true;
        // An initial state is no load yet, so the wait goes on. Any other status without this
        // playlist means the catalog is busy with something else.
        if (!ours && s.status != CatalogStatus::initial) co_return false;
        co_await nextEmission(catalog.data(), &CatalogCubit::stateChanged);
        // The loop condition tests the cubit again after this, so its destruction ends the wait
        // with false.
        if (!self) co_return false;
    }
    co_return false;
}

QCoro::Task<void> PlaylistsController::_togglePin(QString id) {
    if (!playlists_ || !prompt_) co_return;
    const std::optional<Playlist> playlist = byId(id);
    if (!playlist) co_return;
    QPointer<PlaylistsController> self(this);
    // Fixed at the click and used to the end, so the check, the saved value and the message all
    // match the dialog that was shown.
    const bool isProtected = playlist->isProtected();
    const QString target = PinPrompt::playlistTarget(id);
    std::optional<QString> pin;
    if (isProtected)
        pin = co_await prompt_->askPin(QStringLiteral("put_pin_code"), QString(), false, target);
    else
        pin = co_await prompt_->askPin(QStringLiteral("protect_with_pin"), QString(), true);
    if (!self || !pin || !playlists_ || !prompt_) co_return;
    // The record may have changed during the dialog, so the PIN is checked and saved against a
    // fresh copy.
    const std::optional<Playlist> current = byId(id);
    if (!current) co_return;
    if (isProtected && !playlists_->verifyPin(*current, *pin)) {
        prompt_->reportWrongPin(target);
        screen_.say(screen_.t(QStringLiteral("pin_incorrect")));
        co_return;
    }
    // Choosing a new PIN checks nothing, so it lifts no pause. The user knows the PIN just chosen: the
    // active playlist stays open instead of asking for it at once.
    if (isProtected)
        prompt_->reportRightPin(target);
    else if (lock_)
        lock_->unlockPlaylist(id);
    try {
        // Named first: g++ 12 destroys a conditional's temporary twice inside a co_await expression.
        const QString newPin = isProtected ? QString() : *pin;
        co_await playlists_->setPin(*current, newPin);
    } catch (const std::exception&) {
        if (self) screen_.say(screen_.t(QStringLiteral("update_failed")));
        co_return;
    }
    if (!self) co_return;
    screen_.say(screen_.t(isProtected ? QStringLiteral("parent_control_off") : QStringLiteral("pin_saved")));
}

// The page does not know its own id, so it looks for the navigator row whose controller is this
// object. If there is none, nothing happens.
void PlaylistsController::close() {
    for (int row = 0; row < screen_.navigator().depth(); ++row) {
        const QModelIndex at = screen_.navigator().index(row);
        if (screen_.navigator().data(at, Navigator::ControllerRole).value<QObject*>() == this) {
            screen_.navigator().close(screen_.navigator().data(at, Navigator::PageIdRole).toInt());
            // Leaves at once, since closing a page changes the rows being walked.
            return;
        }
    }
}

} // namespace orbanix::ui
