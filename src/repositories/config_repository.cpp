/*
 * Keeps the settings, playlists, device identity and window placement in memory and writes them
 * back as one whole document. load() fills that state, reveals its secrets and runs the upgrades.
 * Later changes follow one path: alter the member, await _flush(), then emit the signals the
 * change has; on failure the old value goes back if nothing has replaced it since, and the error
 * is rethrown. _flush() hands _encode() to the WriteSequencer, so changes made close together can
 * share a write. Once a secret could not be revealed, _flush() refuses to write.
 */
#include "repositories/config_repository.h"

#include "models/playlist_state.h"
#include "repositories/secret_box.h"
#include "shared/iso_date.h"
#include "shared/json_utils.h"
#include "shared/signal_wait.h"

#include <QSet>

#include <exception>
#include <tuple>

namespace orbanix {

// Requests are numbered so that one write can serve several. Say request 1 is writing when 2 and 3
// arrive. When it ends, written_ is 1; if request 2 resumes first, it notes carries = 3 and
// writes. Request 3 goes on waiting, then finds written_ at 3 and returns without a write of its
// own.
QCoro::Task<void> WriteSequencer::request(Write write) {
    const uint64_t mine = ++requested_;
    // This has to be a loop: the signal wakes all the waiters, and the first to resume may have
    // set writing_ again before the others look.
    while (writing_)
        co_await nextEmission(this, &WriteSequencer::writeEnded);
    // A write that started after this request already carried its change.
    if (written_ >= mine) co_return;

    writing_ = true;
    // Taken before write() runs, because a request that arrives while it is under way may bring a
    // change made after the document was built.
    const uint64_t carries = requested_;
    std::exception_ptr failure;
    try {
        co_await write();
    } catch (...) {
        failure = std::current_exception();
    }
    // The flag and written_ are settled before the signal, since the waiters decide from both when
    // they wake. After a failure written_ stays where it was, so a waiter runs its own write
    // instead of taking this one as done.
    writing_ = false;
    if (!failure && carries > written_) written_ = carries;
    emit writeEnded();
    if (failure) std::rethrow_exception(failure);
}

SecretsUnavailableException::SecretsUnavailableException()
    : std::runtime_error(
          "Os dados protegidos deste usuário não puderam ser lidos agora (o chaveiro do sistema "
          "não respondeu); nada foi gravado.") {}

// Only keeps references, so the store and the box must outlive this object; the state stays at its
// defaults until load() runs.
ConfigRepository::ConfigRepository(LocalStore& store, SecretBox& box, QObject* parent)
    : QObject(parent)
    , store_(store)
    , box_(box) {}

// Gives a copy of the first match, so later changes to the list do not reach what the caller
// holds.
std::optional<Playlist> ConfigRepository::byId(const QString& id) const {
    for (const Playlist& p : playlists_)
        if (p.id == id) return p;
    return std::nullopt;
}

std::optional<Playlist> ConfigRepository::activePlaylist() const {
    if (!settings_.activePlaylistId) return std::nullopt;
    return byId(*settings_.activePlaylistId);
}

// The order matters: the playlists must be decoded before the active id is checked against them,
// and the secrets must all be revealed before secretsUnavailable_ is tested. A document without a
// version counts as version 1 and goes through every upgrade.
QCoro::Task<void> ConfigRepository::load() {
    if (loaded_) co_return;
    const json::Document doc = co_await store_.readConfig();
    const json::Ref root = doc.root();

    const json::Ref settingsJson = root["settings"];
    settings_ = AppSettings::fromJson(settingsJson.isObject() ? settingsJson : json::Ref());

    playlists_.clear();
    // Runs parallel to playlists_ by position, so nothing may be removed from or inserted into the
    // list until _runMigrations has used it.
    QList<bool> identityLost;
    for (json::Ref entry : asMapList(root["playlists"])) {
        Decoded d = _decodePlaylist(entry);
        playlists_.append(std::move(d.playlist));
        identityLost.append(d.identityLost);
    }

    // A stored choice that matches no playlist is cleared here, in memory; this alone does not
    // cause a write.
    if (settings_.activePlaylistId && !byId(*settings_.activePlaylistId))
        settings_ = settings_.copyWith({.clearActivePlaylist = true});

    device_.reset();
    const json::Ref deviceJson = root["device"];
    if (deviceJson.isObject()) {
        DeviceIdentity d = DeviceIdentity::fromJson(deviceJson);
        d.deviceKey = _reveal(d.deviceKey);
        if (d.deviceKeyAnterior) {
            // A previous key that cannot be revealed is of no use to the portal any more.
            const QString previous = _reveal(*d.deviceKeyAnterior);
            d.deviceKeyAnterior = previous.isEmpty() ? std::nullopt : std::optional<QString>(previous);
        }
        device_ = std::move(d);
    }
    window_ = WindowPlacement::fromJson(root["window"]);
    if (secretsUnavailable_) {
        // The stored identity is the one the portal knows; a new one would make it forget this device and
        // every list on it. Nothing is upgraded or written until the secrets are back.
        loaded_ = true;
        co_return;
    }
    bool generated = false;
    if (!device_ || !device_->isValid()) {
        device_ = DeviceIdentity::generate();
        generated = true;
    }

    const int64_t version = asInt(root["version"], 1);
    const bool migrated = co_await _runMigrations(version, identityLost);
    // Comes after the upgrades because they may have replaced an unsafe id with a derived one; run
    // earlier, it would drop a playlist that could have been kept.
    const bool dropped = _dropUnusablePlaylists();

    loaded_ = true;
    // An up-to-date file with a valid device identity is not rewritten at start-up. loaded_ is
    // already set, so if this write fails, another load() does not repeat the work.
    if (migrated || generated || dropped) co_await _flush();
}

// Applies the steps the file has not had yet, oldest first, and leaves the config write to load().
// A version 1 file gets all of them. A version 2 file skips the parental setting but has its ids
// derived again and orphan history merged. A version 3 file only has a legacy device key rotated.
QCoro::Task<bool> ConfigRepository::_runMigrations(int64_t version, QList<bool> identityLost) {
    if (version >= kCurrentVersion) co_return false;
    if (version < 2) settings_ = settings_.copyWith({.parentalEnabled = true});
    if (version < 3) {
        for (qsizetype i = 0; i < playlists_.size(); ++i) {
            // Without its user name or address the account's id cannot be derived again; keep the stored one
            // rather than move its history to an id that belongs to nobody.
            if (identityLost.value(i)) continue;
            const Playlist p = playlists_[i];
            const QString newId =
                Playlist::deriveId(p.kind, {.host = p.host, .username = p.username, .m3uUrl = p.m3uUrl});
            if (newId == p.id) continue;
            try {
                co_await store_.renamePlaylistDir(p.id, newId);
            } catch (const LocalStoreException&) {
                // An old id that is no plain folder name (or a folder that cannot be moved) keeps its data
                // where it is; the playlist still gets its proper id.
            }
            // The active choice is stored as an id, so it must follow the rename; left on the old
            // id it would match no playlist.
            if (settings_.activePlaylistId == p.id)
                settings_ = settings_.copyWith({.activePlaylistId = newId});
            playlists_[i] = p.copyWith({.id = newId});
        }
        // Must wait until the ids are settled, since the playlists' new ids decide which folders
        // count as orphans.
        co_await _recoverOrphanHistory();
    }
    if (device_ && device_->keyIsLegacy()) device_ = device_->rotateKey();
    co_return true;
}

bool ConfigRepository::_dropUnusablePlaylists() {
    // An id names a folder under listas; one that could reach outside it comes from a tampered file.
    const auto before = playlists_.size();
    playlists_.removeIf([](const Playlist& p) { return !LocalStore::isSafeSegment(p.id); });
    if (playlists_.size() == before) return false;
    if (settings_.activePlaylistId && !byId(*settings_.activePlaylistId))
        settings_ = settings_.copyWith({.clearActivePlaylist = true});
    return true;
}

// Merges state left in folders that no playlist owns into the playlist whose cached catalog has
// the same signature. Orphans without a usable catalog or a match are passed over. If two
// playlists share a signature, the later one in the list receives the history, because the insert
// replaces the earlier entry.
QCoro::Task<void> ConfigRepository::_recoverOrphanHistory() {
    QSet<QString> known;
    for (const Playlist& p : playlists_)
        known.insert(p.id);
    const QStringList orphans = co_await store_.orphanDirsWithState(known);
    if (orphans.isEmpty()) co_return;

    QHash<QString, QString> bySignature;
    for (const Playlist& p : playlists_) {
        const std::optional<QString> signature = co_await _catalogSignature(p.id);
        if (signature) bySignature.insert(*signature, p.id);
    }
    for (const QString& orphan : orphans) {
        const std::optional<QString> signature = co_await _catalogSignature(orphan);
        if (!signature || !bySignature.contains(*signature)) continue;
        const QString target = bySignature.value(*signature);
        const json::Document targetDoc = co_await store_.readState(target);
        const json::Document orphanDoc = co_await store_.readState(orphan);
        const PlaylistState merged =
            PlaylistState::fromJson(targetDoc.root()).mergedWith(PlaylistState::fromJson(orphanDoc.root()));
        const std::string bytes = merged.toJson();
        try {
            co_await store_.writeState(target, QByteArray(bytes.data(), qsizetype(bytes.size())));
        } catch (const LocalStoreException&) {
            // The orphan stays on disk until pruned; losing the merge must not stop the program from
            // starting.
        }
    }
}

// Joins the number of channels and the first channel's stream_id: 250 channels starting with id
// 1001 give 250:1001. A missing catalog or an empty channel list gives no signature; otherwise all
// empty catalogs would match one another.
QCoro::Task<std::optional<QString>> ConfigRepository::_catalogSignature(QString id) const {
    const std::optional<json::Document> doc = co_await store_.readCatalog(id);
    if (!doc) co_return std::nullopt;
    const json::Ref channels = doc->root()["channels"];
    if (!channels.isArray() || channels.size() == 0) co_return std::nullopt;
    json::Ref first;
    channels.forEachElement([&](json::Ref e) {
        if (first.isMissing()) first = e;
    });
    const json::Ref streamId = first["stream_id"];
    const QString firstId = streamId.isNull() ? QStringLiteral("null") : asString(streamId);
    co_return QString::number(channels.size()) + u':' + firstId;
}

// `previous` decides how a failed write is undone: with it the old record returns to its place,
// without it the appended record is removed. The comparison with the whole playlist, not just its
// id, is what spots a later change.
QCoro::Task<void> ConfigRepository::addPlaylist(Playlist playlist) {
    const bool active = settings_.activePlaylistId == playlist.id;
    std::optional<Playlist> previous;
    for (Playlist& p : playlists_)
        if (p.id == playlist.id) {
            previous = p;
            p = playlist;
            break;
        }
    if (!previous) playlists_.append(playlist);
    try {
        co_await _flush();
    } catch (...) {
        // Taken back unless a later change replaced the record meanwhile.
        for (qsizetype i = 0; i < playlists_.size(); ++i) {
            if (playlists_[i].id != playlist.id || playlists_[i] != playlist) continue;
            if (previous)
                playlists_[i] = *previous;
            else
                playlists_.removeAt(i);
            break;
        }
        throw;
    }
    emit playlistsChanged();
    if (active) emit activePlaylistChanged();
}

// Puts the given record in place whatever the current one holds, so changes made since the caller
// took its copy are overwritten; updatePlaylistWith starts from the current record instead.
QCoro::Task<void> ConfigRepository::updatePlaylist(Playlist playlist) {
    const QString id = playlist.id;
    auto replace = [playlist](const Playlist&) { return playlist; };
    co_await updatePlaylistWith(id, replace);
}

// `change` is called once for each match, with a reference into playlists_, so it must not alter
// that list itself. playlistsChanged follows any successful write with a match, even if the record
// came out equal; activePlaylistChanged also needs a real difference.
QCoro::Task<void> ConfigRepository::updatePlaylistWith(QString id,
                                                       std::function<Playlist(const Playlist&)> change) {
    bool found = false;
    bool activeChanged = false;
    // (position, record before, record after) of every replaced record.
    QList<std::tuple<qsizetype, Playlist, Playlist>> changed;
    for (qsizetype i = 0; i < playlists_.size(); ++i) {
        Playlist& p = playlists_[i];
        if (p.id != id) continue;
        Playlist next = change(p);
        if (settings_.activePlaylistId == id && next != p) activeChanged = true;
        // The position is kept instead of the id, because `change` may have returned a record with
        // another id.
        changed.append({i, p, next});
        p = std::move(next);
        found = true;
    }
    if (!found) co_return;
    try {
        co_await _flush();
    } catch (...) {
        // Each record goes back unless a later change replaced it meanwhile.
        for (const auto& [at, before, after] : changed)
            if (at < playlists_.size() && playlists_[at] == after) playlists_[at] = before;
        throw;
    }
    emit playlistsChanged();
    if (activeChanged) emit activePlaylistChanged();
}

// The record leaves config.json before the folder is touched. If the write fails, the restored
// playlist still has its data; deleting the folder first could leave a configured playlist without
// it.
QCoro::Task<void> ConfigRepository::deletePlaylist(QString id) {
    const QList<Playlist> beforeList = playlists_;
    const std::optional<QString> beforeActive = settings_.activePlaylistId;
    playlists_.removeIf([&](const Playlist& p) { return p.id == id; });
    const bool wasActive = settings_.activePlaylistId == id;
    if (wasActive) settings_ = settings_.copyWith({.clearActivePlaylist = true});
    const QList<Playlist> afterList = playlists_;
    try {
        co_await _flush();
    } catch (...) {
        // Taken back unless a later change came meanwhile.
        if (playlists_ == afterList) playlists_ = beforeList;
        if (wasActive && !settings_.activePlaylistId)
            settings_ = settings_.copyWith({.activePlaylistId = beforeActive});
        throw;
    }
    emit playlistsChanged();
    if (wasActive) {
        emit settingsChanged();
        emit activePlaylistChanged();
    }
    // No folder of ours can carry a name that is not a plain folder name.
    if (LocalStore::isSafeSegment(id)) co_await store_.deletePlaylistData(id);
}

// The id is not checked against the list: with an unknown one activePlaylist() returns nothing,
// and the next load() clears it. Choosing the id that is already active still writes the file but
// emits no signal.
QCoro::Task<void> ConfigRepository::setActivePlaylist(QString id) {
    const std::optional<QString> before = settings_.activePlaylistId;
    const bool changed = before != id;
    settings_ = settings_.copyWith({.activePlaylistId = id});
    try {
        co_await _flush();
    } catch (...) {
        // Taken back unless a later choice came meanwhile.
        if (settings_.activePlaylistId == id)
            settings_ = before ? settings_.copyWith({.activePlaylistId = before})
                               : settings_.copyWith({.clearActivePlaylist = true});
        throw;
    }
    if (changed) {
        emit settingsChanged();
        emit activePlaylistChanged();
    }
}

QCoro::Task<void> ConfigRepository::saveSettings(AppSettings settings) {
    auto replace = [settings](const AppSettings&) { return settings; };
    co_await updateSettings(replace);
}

// Whatever active id `change` returns is overwritten with the current one before anything is
// compared. A change that touches only that id therefore leaves next equal to before and emits
// nothing, though the file is still written.
QCoro::Task<void> ConfigRepository::updateSettings(std::function<AppSettings(const AppSettings&)> change) {
    const AppSettings before = settings_;
    AppSettings next = change(before);
    // The active choice is not a setting a settings screen owns.
    next = before.activePlaylistId ? next.copyWith({.activePlaylistId = before.activePlaylistId})
                                   : next.copyWith({.clearActivePlaylist = true});
    settings_ = next;
    try {
        co_await _flush();
    } catch (...) {
        if (settings_ == next) settings_ = before;
        throw;
    }
    if (next != before) emit settingsChanged();
}

// No signal is emitted, so a caller that wants the new placement has to read window().
QCoro::Task<void> ConfigRepository::saveWindow(WindowPlacement placement) {
    const std::optional<WindowPlacement> before = window_;
    window_ = placement;
    try {
        co_await _flush();
    } catch (...) {
        if (window_ == placement) window_ = before;
        throw;
    }
}

// Without a previous key there is nothing to forget, so repeated confirmations cost no write.
QCoro::Task<void> ConfigRepository::confirmarTrocaDeChave() {
    if (!device_ || !device_->deviceKeyAnterior) co_return;
    const DeviceIdentity before = *device_;
    const DeviceIdentity after = device_->withoutPreviousKey();
    device_ = after;
    try {
        co_await _flush();
    } catch (...) {
        // The previous key is still sent until a write confirms it is no longer needed.
        if (device_ == after) device_ = before;
        throw;
    }
}

// Needs load() to have run: until then playlists_ is empty and no folder would count as known.
QCoro::Task<PruneResult> ConfigRepository::pruneOrphanCaches() {
    QSet<QString> known;
    for (const Playlist& p : playlists_)
        known.insert(p.id);
    co_return co_await store_.pruneOrphans(known);
}

// The refusal comes before the sequencer is asked, so callers see it as an ordinary failed write
// and take their change back.
QCoro::Task<void> ConfigRepository::_flush() {
    if (secretsUnavailable_) throw SecretsUnavailableException();
    // The document is built when the write starts, from the state current then.
    // Named first: g++ 12 destroys a temporary made inside a co_await expression twice.
    WriteSequencer::Write write = [this]() -> QCoro::Task<void> {
        const std::string bytes = _encode();
        co_await store_.writeConfig(QByteArray(bytes.data(), qsizetype(bytes.size())));
    };
    co_await writes_.request(std::move(write));
}

// Stamps the current version each time, so a file written here is not upgraded again by the same
// program. An absent device or window is left out instead of written empty, and load() reads a
// missing device as none.
std::string ConfigRepository::_encode() const {
    json::Writer w;
    w.beginObject().field("version", kCurrentVersion).key("settings");
    settings_.toJson(w);
    w.key("playlists").beginArray();
    for (const Playlist& p : playlists_)
        _encodePlaylist(w, p);
    w.endArray();
    if (device_) {
        w.key("device");
        _encodeDevice(w, *device_);
    }
    if (window_) {
        w.key("window");
        window_->toJson(w);
    }
    w.endObject();
    return w.str();
}

// Protects the secrets on a copy; the playlist in memory keeps them in clear for its users.
void ConfigRepository::_encodePlaylist(json::Writer& w, const Playlist& p) const {
    p.copyWith({
                   .username = box_.protect(p.username),
                   .password = box_.protect(p.password),
                   .m3uUrl = box_.protect(p.m3uUrl),
               })
        .toJson(w);
}

// No value from the box means the secret is out of reach for now, which sets the flag for the rest
// of this object's life. The caller gets an empty string then, just as for a secret that was
// revealed as empty, so only the flag tells the two apart.
QString ConfigRepository::_reveal(const QString& stored) {
    const std::optional<QString> secret = box_.tryReveal(stored);
    if (!secret) secretsUnavailable_ = true;
    return secret.value_or(QString());
}

ConfigRepository::Decoded ConfigRepository::_decodePlaylist(json::Ref obj) {
    const Playlist stored = Playlist::fromJson(obj);
    const QString username = _reveal(stored.username);
    const QString m3uUrl = _reveal(stored.m3uUrl);
    // Lost means something was stored but came back empty; a playlist that never had a user name
    // is not marked. As load() stops before the upgrades when a secret is out of reach, the mark
    // matters there only for values revealed as empty.
    const bool lost =
        (!stored.username.isEmpty() && username.isEmpty()) || (!stored.m3uUrl.isEmpty() && m3uUrl.isEmpty());
    return Decoded{
        .playlist = stored.copyWith({
            .username = username,
            .password = _reveal(stored.password),
            .m3uUrl = m3uUrl,
        }),
        .identityLost = lost,
    };
}

void ConfigRepository::_encodeDevice(json::Writer& w, const DeviceIdentity& d) const {
    w.beginObject()
        .field("mac", d.mac)
        .field("device_key", box_.protect(d.deviceKey))
        .field("created_at", toIsoLocal(d.createdAt));
    if (d.deviceKeyAnterior) w.field("device_key_anterior", box_.protect(*d.deviceKeyAnterior));
    w.endObject();
}

} // namespace orbanix
