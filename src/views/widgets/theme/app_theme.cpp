/*
 * Turns a brightness and a seed colour into a table of named colours and moves the property map
 * read by QML to it. apply() builds the next table, stores it in target_ and either writes it at
 * once or starts fade_. Each step of the fade calls show(), which blends from shown_ to target_
 * into colors_. So shown_ is where a fade starts, not the current picture, and it catches up with
 * target_ when the fade ends.
 */
#include "app_theme.h"

#include "models/app_settings.h"

#include <QGuiApplication>
#include <QPalette>
#include <QVariantHash>

namespace orbanix::ui {

namespace {

QColor argb(theme::Argb v) {
    return QColor::fromRgba(v);
}

// Scales the alpha the colour already has instead of replacing it: 0.4 gives 0.4 on an opaque
// colour and 0.2 on one at 0.5.
QColor withAlpha(QColor c, qreal a) {
    c.setAlphaF(c.alphaF() * a);
    return c;
}

QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

} // namespace

AppTheme::AppTheme(QObject* parent)
    : QObject(parent) {
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.setDuration(kTransitionMs);
    fade_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { show(shown_, target_, v.toReal()); });
    // Stopping a fade before its end does not emit finished, so an interrupted fade does not set
    // shown_ to colours that were not reached.
    connect(&fade_, &QVariantAnimation::finished, this, [this] { shown_ = target_; });
}

ThemeData AppTheme::build(theme::Brightness brightness, QColor seed) {
    const bool dark = brightness == theme::Brightness::dark;
    const theme::ColorScheme scheme = theme::buildColorScheme(brightness, seed.rgba());
    ThemeData d;
    d.brightness = brightness;
    for (const theme::ColorRole& role : theme::colorRoles())
        d.colors.insert(QString::fromLatin1(role.name.data(), qsizetype(role.name.size())),
                        argb(scheme.*role.member));

    const QColor onSurface = argb(scheme.onSurface);
    const QColor outlineVariant = argb(scheme.outlineVariant);
    const QColor card = dark ? argb(theme::kDarkRaisedSurface) : argb(scheme.surfaceContainerLow);
    d.colors.insert(u"pageBackground"_qs, argb(scheme.surface));
    d.colors.insert(u"card"_qs, card);
    d.colors.insert(u"inputFill"_qs, card);
    d.colors.insert(u"inputBorder"_qs, outlineVariant);
    d.colors.insert(u"inputFocusedBorder"_qs, argb(scheme.primary));
    d.colors.insert(u"divider"_qs, withAlpha(outlineVariant, 0.4));
    d.colors.insert(u"topBar"_qs, argb(scheme.surface));
    d.colors.insert(u"topBarTitle"_qs, onSurface);
    d.colors.insert(u"listIcon"_qs, argb(scheme.onSurfaceVariant));
    d.colors.insert(u"snackBackground"_qs,
                    dark ? argb(theme::kDarkRaisedSurface) : argb(scheme.inverseSurface));
    d.colors.insert(u"snackText"_qs, dark ? onSurface : argb(scheme.inverseOnSurface));
    d.colors.insert(u"chipBorder"_qs, outlineVariant);
    d.colors.insert(u"muted"_qs, argb(scheme.onSurfaceVariant));
    return d;
}

theme::Brightness AppTheme::brightnessFor(ThemeChoice choice, bool systemDark) {
    switch (choice) {
    case ThemeChoice::light:
        return theme::Brightness::light;
    case ThemeChoice::dark:
        return theme::Brightness::dark;
    case ThemeChoice::system:
        break;
    }
    return systemDark ? theme::Brightness::dark : theme::Brightness::light;
}

bool AppTheme::systemPrefersDark() {
    const QPalette p = QGuiApplication::palette();
    // A window darker than its text means dark: lightness 30 against 240 gives true, equal values
    // give false.
    return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

void AppTheme::apply(ThemeChoice choice, QColor seed, bool animate) {
    ThemeData next = build(brightnessFor(choice, systemPrefersDark()), seed);
    // The comparison is with the target, so asking again for the theme a fade is heading to lets
    // that fade run on.
    if (built_ && next == target_) return;
    fade_.stop();
    if (built_) {
        // Start from what is on screen now, also when a fade was still running.
        for (auto it = shown_.colors.begin(); it != shown_.colors.end(); ++it)
            it.value() = color(it.key());
    }
    // Compared before the move below overwrites target_. An animated change of seed alone leaves
    // this false, so changed() stays silent while colors_ still fades.
    const bool brightnessChanged = target_.brightness != next.brightness;
    target_ = std::move(next);
    if (!built_ || !animate) {
        built_ = true;
        shown_ = target_;
        show(target_, target_, 1.0);
    } else {
        fade_.start();
    }
    if (brightnessChanged || !animate) emit changed();
}

void AppTheme::show(const ThemeData& from, const ThemeData& to, qreal t) {
    QVariantHash values;
    for (auto it = to.colors.begin(); it != to.colors.end(); ++it) {
        const auto old = from.colors.constFind(it.key());
        // A channel going from 0.2 to 0.6 is 0.3 at t 0.25. A role with no old colour takes its
        // new one at once, and t 1.0 copies the target without going through mix().
        values.insert(it.key(),
                      old == from.colors.cend() || t >= 1.0 ? it.value() : mix(*old, it.value(), t));
    }
    colors_.insert(values);
}

} // namespace orbanix::ui
