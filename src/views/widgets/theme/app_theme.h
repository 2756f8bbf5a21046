#pragma once
// The application's look: the colour scheme of the user's accent colour for light or dark, the colours the
// components derive from it, and their fixed shapes. QML reads the roles as `Theme.colors.<role>` and the
// shapes as constants; a change of brightness or accent colour fades every role to its new value.
#include "shared/theme/color_scheme.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

namespace orbanix {
enum class ThemeChoice;
}

namespace orbanix::ui {

// One built theme: every Material 3 role by name plus the component colours.
struct ThemeData {
    theme::Brightness brightness = theme::Brightness::dark;
    QHash<QString, QColor> colors;
    bool operator==(const ThemeData&) const = default;
};

class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's theme is made by OrbanixApp")
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    // Role name -> colour; see ThemeData.
    Q_PROPERTY(QObject* colors READ colors CONSTANT)
    // Component shapes.
    Q_PROPERTY(int cardRadius MEMBER kCardRadius CONSTANT)
    Q_PROPERTY(int inputRadius MEMBER kInputRadius CONSTANT)
    Q_PROPERTY(int inputPaddingH MEMBER kInputPaddingH CONSTANT)
    Q_PROPERTY(int inputPaddingV MEMBER kInputPaddingV CONSTANT)
    Q_PROPERTY(int inputFocusedBorder MEMBER kInputFocusedBorder CONSTANT)
    Q_PROPERTY(int buttonRadius MEMBER kButtonRadius CONSTANT)
    Q_PROPERTY(int buttonPaddingH MEMBER kButtonPaddingH CONSTANT)
    Q_PROPERTY(int buttonPaddingV MEMBER kButtonPaddingV CONSTANT)
    Q_PROPERTY(int buttonLabelSize MEMBER kButtonLabelSize CONSTANT)
    Q_PROPERTY(int listRowRadius MEMBER kListRowRadius CONSTANT)
    Q_PROPERTY(int snackRadius MEMBER kSnackRadius CONSTANT)
    Q_PROPERTY(int tooltipDelay MEMBER kTooltipDelay CONSTANT)
    Q_PROPERTY(int chipRadius MEMBER kChipRadius CONSTANT)
    Q_PROPERTY(int dividerThickness MEMBER kDividerThickness CONSTANT)
    Q_PROPERTY(int transitionMs MEMBER kTransitionMs CONSTANT)

public:
    static constexpr int kCardRadius = 10;
    static constexpr int kInputRadius = 8;
    static constexpr int kInputPaddingH = 12;
    static constexpr int kInputPaddingV = 14;
    static constexpr int kInputFocusedBorder = 2;
    static constexpr int kButtonRadius = 8;
    static constexpr int kButtonPaddingH = 20;
    static constexpr int kButtonPaddingV = 16;
    static constexpr int kButtonLabelSize = 15;
    static constexpr int kListRowRadius = 8;
    static constexpr int kSnackRadius = 8;
    static constexpr int kTooltipDelay = 500;
    static constexpr int kChipRadius = 6;
    static constexpr int kDividerThickness = 1;
    static constexpr int kTransitionMs = 200;

    explicit AppTheme(QObject* parent = nullptr);

    // The theme of `seed` for the brightness: the application's colour scheme and the component colours
    // (cards, inputs, dividers, snack bars, list icons, chips) derived from it.
    static ThemeData build(theme::Brightness brightness, QColor seed);
    // Which brightness a theme choice gives while the system shows `systemDark`.
    static theme::Brightness brightnessFor(ThemeChoice choice, bool systemDark);

    // Moves to the theme of these settings; with `animate` every colour fades over 200 ms.
    void apply(ThemeChoice choice, QColor seed, bool animate = true);
    // Whether the operating system asks for a dark look (read from the platform palette).
    static bool systemPrefersDark();

    const ThemeData& target() const { return target_; }
    bool dark() const { return target_.brightness == theme::Brightness::dark; }
    QObject* colors() { return &colors_; }
    QColor color(const QString& role) const { return colors_.value(role).value<QColor>(); }

signals:
    void changed();

private:
    void show(const ThemeData& from, const ThemeData& to, qreal t);

    ThemeData target_;
    ThemeData shown_;
    QQmlPropertyMap colors_;
    QVariantAnimation fade_;
    bool built_ = false;
};

} // namespace orbanix::ui
