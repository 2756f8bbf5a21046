/*
 * Passes text and locale requests to the localization cubit and tells the time from the given
 * clock or the system's.
 */
#include "app/screen_context.h"

#include "app/navigator.h"
#include "blocs/localization_cubit.h"

namespace orbanix {

ScreenContext::ScreenContext(LocalizationCubit& strings, Navigator& navigator, Clock now, QObject* parent)
    : QObject(parent)
    , strings_(strings)
    , navigator_(navigator)
    , now_(std::move(now)) {}

QString ScreenContext::t(const QString& key) const {
    return strings_.t(key);
}

QLocale ScreenContext::locale() const {
    return strings_.state().locale();
}

QDateTime ScreenContext::now() const {
    return now_ ? now_() : QDateTime::currentDateTime();
}

ScreenContext::Clock ScreenContext::clock() const {
    // The returned function refers to this object, so it must not be called once the context is
    // gone.
    return [this] { return now(); };
}

} // namespace orbanix
