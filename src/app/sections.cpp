/*
 * Keeps one route per kind in an array indexed by the enum value and makes controllers from it on
 * request. A kind whose URL is invalid or whose factory is empty counts as not shown. `made_`
 * tracks the controllers without keeping them alive, so release can ignore objects not made here
 * and the destructor can delete those still left.
 */
#include "app/sections.h"

namespace orbanix {

Sections::Sections(QObject* parent)
    : QObject(parent) {}

Sections::~Sections() {
    for (const QPointer<QObject>& controller : made_)
        delete controller.data();
}

void Sections::setRoute(Kind kind, Route route) {
    routes_[size_t(kind)] = std::move(route);
}

bool Sections::hasRoute(Kind kind) const {
    const Route& r = routes_[size_t(kind)];
    return r.source.isValid() && r.makeController;
}

const Sections::Route* Sections::routeOf(int kind) const {
    if (kind < 0 || kind >= kKindCount || !hasRoute(Kind(kind))) return nullptr;
    return &routes_[size_t(kind)];
}

QUrl Sections::source(int kind) const {
    const Route* route = routeOf(kind);
    return route ? route->source : QUrl();
}

QObject* Sections::makeController(int kind, QObject* owner) {
    const Route* route = routeOf(kind);
    if (!route) return nullptr;
    QObject* controller = route->makeController();
    if (!controller) return nullptr;
    made_.removeAll(nullptr);
    made_.append(controller);
    // A parent also keeps QML from taking the controller as its own.
    controller->setParent(owner ? owner : this);
    if (owner)
        // The owner's items are deleted later, once it is gone; the controller they show goes after them.
        connect(owner, &QObject::destroyed, controller, [this, controller] { release(controller); });
    return controller;
}

void Sections::release(QObject* controller) {
    if (!controller || !made_.contains(controller)) return;
    // When the owner is being destroyed, this takes the controller out of its children, which it
    // would otherwise delete at once, before the items still bound to the controller.
    controller->setParent(this);
    controller->deleteLater();
}

QList<QObject*> Sections::liveControllers() const {
    QList<QObject*> live;
    for (const QPointer<QObject>& controller : made_)
        if (controller) live.append(controller.data());
    return live;
}

} // namespace orbanix
