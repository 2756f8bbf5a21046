#pragma once
// What the screen tests share: what the window shows in words and where, how two pictures differ, an
// Xtream playlist of the local provider installed as the active one, and the start of a test program that
// renders with OpenGL.
#include "app/app_root.h"
#include "models/catalog.h"
#include "models/playlist.h"
#include "models/playlist_state.h"
#include "repositories/catalog_repository.h"
#include "repositories/config_repository.h"
#include "repositories/local_store.h"
#include "startup.h"
#include "support/records.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <clocale>
#include <cstdlib>
#include <optional>

namespace orbanix::test {

// A text the window shows: an item's accessible name or the text it draws, and where it lies in the window.
struct ShownText {
    QString text;
    QRectF area;
};

// The accessible name given to `item` (its Accessible attached object, when it has one).
inline QString accessibleNameOf(const QQuickItem* item) {
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached")) return child->property("name").toString();
    return {};
}

namespace detail {
inline void collectShown(QQuickItem* item, QRectF visibleArea, QList<ShownText>& out) {
    if (!item->isVisible() || item->opacity() <= 0.01) return;
    const QRectF area = item->mapRectToScene(item->boundingRect());
    if (item->clip()) visibleArea = visibleArea.intersected(area);
    if (visibleArea.isEmpty()) return;
    const QRectF seen = area.intersected(visibleArea);
    if (seen.width() > 0 && seen.height() > 0) {
        const QString name = accessibleNameOf(item);
        if (!name.isEmpty()) out.append({name, seen});
        if (item->metaObject()->indexOfProperty("text") >= 0) {
            const QString text = item->property("text").toString();
            if (!text.isEmpty() && text != name) out.append({text, seen});
        }
    }
    for (QQuickItem* child : item->childItems())
        collectShown(child, visibleArea, out);
}
} // namespace detail

// Every text the window shows now, as a person or a screen reader meets it: the accessible names and drawn
// texts of items that are visible, not faded out, and at least partly inside the window and inside every
// clipping item around them (a list's rows scrolled away are not shown).
inline QList<ShownText> shownTexts(QQuickWindow& window) {
    QList<ShownText> out;
    detail::collectShown(window.contentItem(), QRectF(QPointF(0, 0), QSizeF(window.size())), out);
    return out;
}

// Where the window shows a text that starts with `start` (inside `within` when it is given); empty when it
// shows none, or when `start` is blank.
inline QRectF whereShown(QQuickWindow& window, const QString& start, const QRectF& within = {}) {
    if (start.trimmed().isEmpty()) return {}; // every text starts with nothing
    for (const ShownText& shown : shownTexts(window))
        if (shown.text.startsWith(start) && (within.isNull() || within.intersects(shown.area)))
            return shown.area;
    return {};
}

// Whether the window shows a text that starts with `start` (inside `within` when it is given).
inline bool shows(QQuickWindow& window, const QString& start, const QRectF& within = {}) {
    return !whereShown(window, start, within).isNull();
}

// Every shown text, one a line, for a failure message.
inline QString describeShown(QQuickWindow& window) {
    QStringList lines;
    for (const ShownText& shown : shownTexts(window))
        lines.append(shown.text.left(60));
    lines.removeDuplicates();
    return lines.join(QStringLiteral(" | "));
}

// Pixels inside `area` whose colour differs clearly between two shots of the same window.
inline int differingPixels(const QImage& a, const QImage& b, const QRect& area) {
    const QRect inside = area.intersected(a.rect()).intersected(b.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                    std::abs(qBlue(p) - qBlue(q)) >
                60)
                ++count;
        }
    return count;
}

// The item with that accessible name in the visual tree, shown or not.
inline QQuickItem* itemCalled(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (accessibleNameOf(root) == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemCalled(child, name)) return found;
    return nullptr;
}

// The item with that object name in the visual tree (pages are made by loaders and repeaters).
inline QQuickItem* itemNamed(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = itemNamed(child, name)) return found;
    return nullptr;
}

// The view that shows a section's controller: the item of the loader that made it, once made.
inline QQuickItem* viewOf(const QObject* controller) {
    const QObject* loader = controller ? controller->parent() : nullptr;
    return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
}

// The controller called `name` of a section under `within`, once its view is made (the application makes
// a section's controller first, then its view over the next frames); null before.
template <typename T> T* shownSection(const QObject* within, const QString& name) {
    T* controller = within ? within->findChild<T*>(name) : nullptr;
    return viewOf(controller) ? controller : nullptr;
}

// An Xtream playlist of the provider at `host` (user1 / pass1), added 20 days ago.
inline Playlist providerPlaylist(const QString& host, const QString& name) {
    return xtreamPlaylist(host, {.name = name, .createdAt = QDateTime::currentDateTime().addDays(-20)});
}

// `playlist` added to the configuration of `services` and made the active one, with its catalog (and
// viewing state) in their store.
inline void installPlaylist(AppServices& services, const Playlist& playlist, const Catalog& catalog,
                            const std::optional<PlaylistState>& state = std::nullopt) {
    ConfigRepository& config = services.config;
    QCoro::waitFor(config.addPlaylist(playlist));
    QCoro::waitFor(config.setActivePlaylist(playlist.id));
    LocalStore& store = services.store;
    QCoro::waitFor(store.writeCatalog(playlist.id, CatalogCache::encodeCatalog(catalog)));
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
