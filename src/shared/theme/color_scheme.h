#pragma once

// The application's colour scheme: Material 3 colour roles derived from the user's accent colour by tonal
// palettes in the HCT colour space, with the two dark-theme roles that match the window's own background.
// Plain 32-bit ARGB values, so the headless core can compute it; the UI turns them into QColor.

#include "shared/theme/hct.h"

#include <span>
#include <string_view>

namespace orbanix::theme {

enum class Brightness { light, dark };

// The dark theme's surface and page background; also the window's background before the first frame.
inline constexpr Argb kDarkSurface = 0xFF080D1A;
// The dark theme's highest surface container: cards, filled inputs and snack bars.
inline constexpr Argb kDarkRaisedSurface = 0xFF111834;

// Colours of one hue and chroma at any tone (0 black .. 100 white).
class TonalPalette {
public:
    TonalPalette(double hue, double chroma)
        : hue_(hue)
        , chroma_(chroma) {}
    Argb tone(double t) const { return Hct{hue_, chroma_, t}.toArgb(); }
    double hue() const { return hue_; }
    double chroma() const { return chroma_; }

private:
    double hue_, chroma_;
};

// The palettes of Material 3's tonal-spot scheme: a calm primary at the seed's hue, quieter secondary and
// neutrals at the same hue, a tertiary turned 60 degrees, and the fixed error palette.
struct TonalSpotPalettes {
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
    static TonalSpotPalettes fromSeed(Argb seed);
};

struct ColorScheme {
    Argb primary, onPrimary, primaryContainer, onPrimaryContainer;
    Argb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    Argb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    Argb error, onError, errorContainer, onErrorContainer;
    Argb background, onBackground;
    Argb surface, onSurface, surfaceVariant, onSurfaceVariant;
    Argb surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    Argb outline, outlineVariant, shadow, scrim;
    Argb inverseSurface, inverseOnSurface, inversePrimary, surfaceTint;

    bool operator==(const ColorScheme&) const = default;
};

// Role names in lower camel case, in the order above, with the member each one names.
struct ColorRole {
    std::string_view name;
    Argb ColorScheme::*member;
};
std::span<const ColorRole> colorRoles();

// The Material 3 tonal-spot scheme of the seed for the brightness, at standard contrast: every role is one
// tone of one palette.
ColorScheme tonalScheme(Brightness brightness, Argb seed);
// The scheme the application uses: `tonalScheme`, with the dark theme's surface and highest surface container
// replaced by the fixed dark colours.
ColorScheme buildColorScheme(Brightness brightness, Argb seed);

} // namespace orbanix::theme
