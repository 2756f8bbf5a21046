#pragma once

// The parts of the window that stay while the window does: the screens the root gate chooses between (the
// home screen, the device link screen) and the home screen's sections. As with pages, a feature tells this
// registry once, at start-up, how it shows one of them (its QML file and a factory for its controller);
// QML asks for the file and for a controller made for the item that shows it, and hands the controller to
// the file's required `controller` property. The controller goes with that item (or when released).

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <array>
#include <functional>

namespace orbanix {

class Sections : public QObject {
    Q_OBJECT
public:
    enum class Kind { Home, DeviceLink, Live, Movies, Series, Search, Settings, Guide };
    Q_ENUM(Kind)
    static constexpr int kKindCount = int(Kind::Guide) + 1;

    struct Route {
        QUrl source;
        std::function<QObject*()> makeController;
    };

    explicit Sections(QObject* parent = nullptr);
    // Controllers still shown go first.
    ~Sections() override;

    void setRoute(Kind kind, Route route);
    bool hasRoute(Kind kind) const;

    // The QML file of that kind (a Kind); empty when no feature shows it.
    Q_INVOKABLE QUrl source(int kind) const;
    // A new controller for `owner`, the item that shows this kind: a child of it (so it is found under it),
    // deleted after the items it shows once it goes. Null when no feature shows that kind.
    Q_INVOKABLE QObject* makeController(int kind, QObject* owner);
    // Lets a controller go before its owner does (the owner shows it no more); deleted after the items
    // already going.
    Q_INVOKABLE void release(QObject* controller);

    // Controllers made and not yet gone.
    QList<QObject*> liveControllers() const;

private:
    const Route* routeOf(int kind) const;

    std::array<Route, kKindCount> routes_{};
    QList<QPointer<QObject>> made_;
};

} // namespace orbanix
