#pragma once
// A navigator on which every kind of page opens, keeping each request it opened, for tests that check what
// a screen asked to open. Each page's controller is a bare object the navigator owns.

#include "app/navigator.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace orbanix::test {

struct PageRecorder {
    Navigator navigator;
    QList<PageRequest> opened;

    PageRecorder() {
        for (int k = 0; k < kPageKindCount; ++k)
            navigator.setRoute(static_cast<PageKind>(k),
                               PageRoute{QUrl(QStringLiteral("qrc:/page%1.qml").arg(k)),
                                         [this](const PageRequest& r) -> QObject* {
                                             opened.append(r);
                                             return new QObject;
                                         }});
    }

    // The last page of that kind opened, if any.
    template <typename P> std::optional<P> last() const {
        for (auto it = opened.crbegin(); it != opened.crend(); ++it)
            if (const auto* p = std::get_if<P>(&*it)) return *p;
        return std::nullopt;
    }
};

} // namespace orbanix::test
