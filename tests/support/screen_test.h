#pragma once
// What the screen tests share: whether a picture shows something, an Xtream playlist of the local
// provider installed as the active one, and the start of a test program that renders with OpenGL.
#include "models/catalog.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "shared/locator.h"
#include "startup.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <clocale>
#include <optional>

namespace orbanix::test {

// Something was drawn: many colours across the picture, not one flat fill.
inline bool drawnSomething(const QImage& shot) {
    if (shot.isNull()) return false;
    const QImage small = shot.scaled(96, 60, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            colours.insert(small.pixel(x, y));
    return colours.size() > 40;
}

// The item with that object name in the visual tree (pages are made by loaders and repeaters).
inline QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemNamed(child, name)) return found;
    return nullptr;
}

// An Xtream playlist of the provider at `host` (user1 / pass1), added 20 days ago.
inline Playlist providerPlaylist(const QString& host, const QString& name) {
    Playlist playlist;
    playlist.kind = PlaylistKind::xtream;
    playlist.host = host;
    playlist.username = QStringLiteral("user1");
    playlist.password = QStringLiteral("pass1");
    playlist.name = name;
    playlist.createdAt = QDateTime::currentDateTime().addDays(-20);
    playlist.id = Playlist::deriveId(playlist.kind, {.host = playlist.host, .username = playlist.username});
    return playlist;
}

// `playlist` added to the application's configuration and made the active one, with its catalog (and
// viewing state) on disk.
inline void installPlaylist(const Playlist& playlist, const Catalog& catalog,
                            const std::optional<PlaylistState>& state = std::nullopt) {
    ConfigRepository& config = locator().get<ConfigRepository>();
    QCoro::waitFor(config.addPlaylist(playlist));
    QCoro::waitFor(config.setActivePlaylist(playlist.id));
    LocalStore& store = locator().get<LocalStore>();
    QCoro::waitFor(store.writeCatalog(playlist.id, CatalogRepository::encodeCatalog(catalog)));
    if (state) QCoro::waitFor(store.writeState(playlist.id, QByteArray::fromStdString(state->toJson())));
}

} // namespace orbanix::test

// The main() of a screen test: OpenGL for the scene graph (chosen before the application exists), the C
// numeric locale libmpv needs, the Material style and the application's QML types.
#define ORBANIX_SCREEN_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char* argv[]) {                                                                       \
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);                                          \
        QGuiApplication app(argc, argv);                                                                     \
        std::setlocale(LC_NUMERIC, "C");                                                                     \
        QQuickStyle::setStyle(QStringLiteral("Material"));                                                   \
        orbanix::ui::registerQmlTypes();                                                                     \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
