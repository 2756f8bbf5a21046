#pragma once

// The pages laid over the home screen (players, detail pages, catch-up, playlists), as a stack owned
// here rather than by any screen: a catalog reload that rebuilds the home screen leaves them open.
// A feature tells the navigator how it shows a kind of page (its QML file and a factory for the page's
// controller); a caller pushes a typed request and may await the page's closing. QML lays the stack out
// from this model (roles "source", "controller", "pageId") and calls pop() on Escape/Back.

#include "models/catalog.h"
#include "models/catalog_query.h"
#include "models/vod_playback.h"

#include <QCoro/QCoroTask>

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace orbanix {

struct LivePlayerPage {
    // Exactly as the list showed them; zapping moves through these. A view into the catalog it came from,
    // which it keeps alive, so 60,000 channels are not copied.
    ChannelList channels;
    int index = 0;
};
struct VodPlayerPage {
    VodPlayback playback;
    NextPlayback nextPlayback{}; // only a series passes one
};
struct MovieDetailPage {
    Movie movie;
};
struct SeriesDetailPage {
    Series series;
};
struct CatchupPage {
    Channel channel;
};
struct PlaylistsPage {};

using PageRequest = std::variant<LivePlayerPage, VodPlayerPage, MovieDetailPage, SeriesDetailPage,
                                 CatchupPage, PlaylistsPage>;

// One value per alternative of PageRequest, in the same order.
enum class PageKind { livePlayer, vodPlayer, movieDetail, seriesDetail, catchup, playlists };
inline constexpr int kPageKindCount = std::variant_size_v<PageRequest>;
inline PageKind kindOf(const PageRequest& r) {
    return static_cast<PageKind>(r.index());
}

// How a feature shows one kind of page. The factory gets the request and returns the page's controller
// (the navigator owns it from then on and deletes it once the page is gone); the QML file receives it as
// its `controller` property.
struct PageRoute {
    QUrl source;
    std::function<QObject*(const PageRequest&)> makeController;
};

class Navigator : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

public:
    enum Role { SourceRole = Qt::UserRole + 1, ControllerRole, PageIdRole, KindRole };

    explicit Navigator(QObject* parent = nullptr);
    ~Navigator() override;

    void setRoute(PageKind kind, PageRoute route);

    // Decides, for every push, whether the page may open and as what (the parental lock); none refuses it.
    using Guard = std::function<std::optional<PageRequest>(PageRequest)>;
    void setGuard(Guard guard);

    // Opens the page on top of the others and returns its id; 0 (nothing opens) when no feature shows
    // that kind of page or the guard refuses it (then `refused` tells why nothing opened).
    int push(PageRequest request);
    // Opens the page and completes once it has closed (at once when it could not open).
    QCoro::Task<void> pushAndWait(PageRequest request);
    // Completes once the page with that id is closed (at once when it is not open).
    QCoro::Task<void> closed(int pageId);

    bool isOpen(int pageId) const;
    int depth() const { return static_cast<int>(pages_.size()); }
    int topPageId() const { return pages_.empty() ? 0 : pages_.back().id; }
    // The controller of an open page, null otherwise.
    QObject* controllerOf(int pageId) const;

    // Closes the top page.
    Q_INVOKABLE void pop();
    // Closes that page and every page above it.
    Q_INVOKABLE void close(int pageId);
    Q_INVOKABLE void closeAll();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void depthChanged();
    void pageOpened(int pageId);
    void pageClosed(int pageId);
    // The guard refused a page of that kind.
    void refused(orbanix::PageKind kind);

private:
    struct Page {
        int id;
        PageKind kind;
        QUrl source;
        QPointer<QObject> controller;
    };
    bool hasRoute(PageKind kind) const;
    void closeFrom(int row);

    std::array<PageRoute, kPageKindCount> routes_{};
    std::vector<Page> pages_;
    Guard guard_;
    int nextId_ = 1;
};

} // namespace orbanix
