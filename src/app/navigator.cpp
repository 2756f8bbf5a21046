/*
 * Keeps the open pages in a vector whose index is the model row, bottom page first. A push passes
 * the route check, the guard and the controller factory before a row is added, and a failure at
 * any of these leaves the stack untouched. Closing runs through closeFrom, which removes rows from
 * the top and emits pageClosed, the signal that closed() and pushAndWait() wait for. Page ids
 * start at 1, so 0 can stand for no page.
 */
#include "navigator.h"

#include "shared/signal_wait.h"

namespace orbanix {

Navigator::Navigator(QObject* parent)
    : QAbstractListModel(parent) {}

Navigator::~Navigator() {
    // Deleted directly, since no later event loop pass can be relied on here. A controller already
    // destroyed elsewhere reads as null, and deleting null does nothing.
    for (Page& p : pages_)
        delete p.controller.data();
}

void Navigator::setRoute(PageKind kind, PageRoute route) {
    routes_[static_cast<size_t>(kind)] = std::move(route);
}

bool Navigator::hasRoute(PageKind kind) const {
    const PageRoute& r = routes_[static_cast<size_t>(kind)];
    return r.source.isValid() && r.makeController;
}

void Navigator::setGuard(Guard guard) {
    guard_ = std::move(guard);
}

int Navigator::push(PageRequest request) {
    const PageKind kind = kindOf(request);
    // Checked before the guard, so a kind without a route returns 0 without emitting refused.
    if (!hasRoute(kind)) return 0;
    if (guard_) {
        std::optional<PageRequest> admitted = guard_(std::move(request));
        if (!admitted) {
            emit refused(kind);
            return 0;
        }
        // The factory sees the admitted request, not the original. The route was picked by the
        // original kind, so a guard must return the same kind of page it was given.
        request = std::move(*admitted);
    }
    const PageRoute& route = routes_[static_cast<size_t>(kind)];
    QObject* controller = route.makeController(request);
    if (!controller) return 0;
    // Only a controller without a parent is adopted; one with a parent keeps it but is still
    // deleted when its page closes.
    if (!controller->parent()) controller->setParent(this);
    const int id = nextId_++;
    const int row = depth();
    beginInsertRows({}, row, row);
    pages_.push_back(Page{id, kind, route.source, controller});
    endInsertRows();
    emit depthChanged();
    emit pageOpened(id);
    return id;
}

QCoro::Task<void> Navigator::pushAndWait(PageRequest request) {
    const int id = push(std::move(request));
    // A failed push gives 0, which no open page has, so this completes at once.
    co_await closed(id);
}

QCoro::Task<void> Navigator::closed(int pageId) {
    QPointer<Navigator> self(this);
    while (self && self->isOpen(pageId)) {
        const int gone = co_await nextEmission(self.data(), &Navigator::pageClosed);
        // Other pages may close first. Closing page 3 with page 4 above it emits 4 and then 3, so
        // the first wake-up only loops.
        if (gone == pageId) break;
    }
}

bool Navigator::isOpen(int pageId) const {
    return std::any_of(pages_.begin(), pages_.end(), [pageId](const Page& p) { return p.id == pageId; });
}

QObject* Navigator::controllerOf(int pageId) const {
    for (const Page& p : pages_)
        if (p.id == pageId) return p.controller.data();
    return nullptr;
}

void Navigator::pop() {
    if (!pages_.empty()) closeFrom(depth() - 1);
}

void Navigator::close(int pageId) {
    for (int row = 0; row < depth(); ++row)
        if (pages_[static_cast<size_t>(row)].id == pageId) {
            // This shrinks pages_, so the search must stop here.
            closeFrom(row);
            return;
        }
}

void Navigator::closeAll() {
    if (!pages_.empty()) closeFrom(0);
}

void Navigator::closeFrom(int row) {
    // Top first, one at a time, so every page sees the pages above it already gone.
    while (depth() > row) {
        const int last = depth() - 1;
        beginRemoveRows({}, last, last);
        // Copied out before the pop because the controller and id are still needed after the row
        // is gone.
        Page page = pages_.back();
        pages_.pop_back();
        endRemoveRows();
        // The QML page holding it is destroyed with its row; the controller goes after it.
        if (page.controller) page.controller->deleteLater();
        emit depthChanged();
        emit pageClosed(page.id);
    }
}

int Navigator::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : depth();
}

QVariant Navigator::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= depth()) return {};
    const Page& p = pages_[static_cast<size_t>(index.row())];
    switch (role) {
    case SourceRole:
        return p.source;
    case ControllerRole:
        return QVariant::fromValue(p.controller.data());
    case PageIdRole:
        return p.id;
    case KindRole:
        return static_cast<int>(p.kind);
    default:
        return {};
    }
}

QHash<int, QByteArray> Navigator::roleNames() const {
    return {
        {SourceRole, "source"}, {ControllerRole, "controller"}, {PageIdRole, "pageId"}, {KindRole, "kind"}};
}

} // namespace orbanix
