/*
 * Turns one seed colour and a brightness into the full set of interface colours. The seed is
 * reduced to its hue, which feeds the palettes; each role then picks one palette and one tone by
 * brightness, and the dark scheme finally has two roles overwritten with fixed colours. The role
 * table ties names to the same fields, so code can walk a scheme without naming its members.
 * Nothing is cached: each call computes its colours again.
 */
#include "shared/theme/color_scheme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orbanix::theme {

// Hue wraps at 360, so a seed at 330 gets its tertiary at 30. The error palette ignores the seed.
// The chroma values are requests: Hct::toArgb settles for less where sRGB cannot show that much at
// a tone.
TonalSpotPalettes TonalSpotPalettes::fromSeed(Argb seed) {
    const double hue = Hct::fromArgb(seed).hue;
    // The seed's own chroma is not used: a vivid and a dull seed of one hue give the same scheme.
    return TonalSpotPalettes{
        .primary = TonalPalette(hue, 36.0),
        .secondary = TonalPalette(hue, 16.0),
        .tertiary = TonalPalette(std::fmod(hue + 60.0, 360.0), 24.0),
        .neutral = TonalPalette(hue, 6.0),
        .neutralVariant = TonalPalette(hue, 8.0),
        .error = TonalPalette(25.0, 84.0),
    };
}

std::span<const ColorRole> colorRoles() {
    using S = ColorScheme;
    // Static storage, because the returned span points into this array after the function ends.
    static constexpr auto roles = std::to_array<ColorRole>({
        {"primary", &S::primary},
        {"onPrimary", &S::onPrimary},
        {"primaryContainer", &S::primaryContainer},
        {"onPrimaryContainer", &S::onPrimaryContainer},
        {"secondary", &S::secondary},
        {"onSecondary", &S::onSecondary},
        {"secondaryContainer", &S::secondaryContainer},
        {"onSecondaryContainer", &S::onSecondaryContainer},
        {"tertiary", &S::tertiary},
        {"onTertiary", &S::onTertiary},
        {"tertiaryContainer", &S::tertiaryContainer},
        {"onTertiaryContainer", &S::onTertiaryContainer},
        {"error", &S::error},
        {"onError", &S::onError},
        {"errorContainer", &S::errorContainer},
        {"onErrorContainer", &S::onErrorContainer},
        {"background", &S::background},
        {"onBackground", &S::onBackground},
        {"surface", &S::surface},
        {"onSurface", &S::onSurface},
        {"surfaceVariant", &S::surfaceVariant},
        {"onSurfaceVariant", &S::onSurfaceVariant},
        {"surfaceContainerLowest", &S::surfaceContainerLowest},
        {"surfaceContainerLow", &S::surfaceContainerLow},
        {"surfaceContainer", &S::surfaceContainer},
        {"surfaceContainerHigh", &S::surfaceContainerHigh},
        {"surfaceContainerHighest", &S::surfaceContainerHighest},
        {"outline", &S::outline},
        {"outlineVariant", &S::outlineVariant},
        {"shadow", &S::shadow},
        {"scrim", &S::scrim},
        {"inverseSurface", &S::inverseSurface},
        {"inverseOnSurface", &S::inverseOnSurface},
        {"inversePrimary", &S::inversePrimary},
        {"surfaceTint", &S::surfaceTint},
    });
    // Every field is an Argb, so the struct's size divided by one Argb gives the field count, 35
    // here. A field added without an entry fails to compile; a name paired with the wrong member
    // does not.
    static_assert(sizeof(ColorScheme) == roles.size() * sizeof(Argb), "every role is listed");
    return roles;
}

ColorScheme tonalScheme(Brightness brightness, Argb seed) {
    const TonalSpotPalettes p = TonalSpotPalettes::fromSeed(seed);
    const bool light = brightness == Brightness::light;
    // Tone of a role in the light and in the dark scheme.
    const auto at = [light](const TonalPalette& palette, double lightTone, double darkTone) {
        return palette.tone(light ? lightTone : darkTone);
    };
    // Accent roles: the colour, the text on it, its container and the text on the container (a mid tone in
    // the light scheme, so the text keeps some of the accent).
    struct Accent {
        Argb color, on, container, onContainer;
    };
    // The four values follow the field order of Accent. A light primary gets tones 40, 100, 90 and
    // 30, a dark one 80, 20, 30 and 90. Tone 100 is plain white whatever the palette, so text on
    // light accents is white.
    const auto accent = [&](const TonalPalette& palette) {
        return Accent{at(palette, 40, 80), at(palette, 100, 20), at(palette, 90, 30), at(palette, 30, 90)};
    };
    const Accent primary = accent(p.primary), secondary = accent(p.secondary), tertiary = accent(p.tertiary),
                 error = accent(p.error);
    // Designated initialisers must keep the order in which ColorScheme declares its fields. From
    // lowest to highest, the surface containers darken in the light scheme (100 down to 90) and
    // lighten in the dark one (4 up to 22). The inverse primary takes the primary tone of the
    // opposite brightness, 80 in light and 40 in dark.
    return ColorScheme{
        .primary = primary.color,
        .onPrimary = primary.on,
        .primaryContainer = primary.container,
        .onPrimaryContainer = primary.onContainer,
        .secondary = secondary.color,
        .onSecondary = secondary.on,
        .secondaryContainer = secondary.container,
        .onSecondaryContainer = secondary.onContainer,
        .tertiary = tertiary.color,
        .onTertiary = tertiary.on,
        .tertiaryContainer = tertiary.container,
        .onTertiaryContainer = tertiary.onContainer,
        .error = error.color,
        .onError = error.on,
        .errorContainer = error.container,
        .onErrorContainer = error.onContainer,
        .background = at(p.neutral, 98, 6),
        .onBackground = at(p.neutral, 10, 90),
        .surface = at(p.neutral, 98, 6),
        .onSurface = at(p.neutral, 10, 90),
        .surfaceVariant = at(p.neutralVariant, 90, 30),
        .onSurfaceVariant = at(p.neutralVariant, 30, 80),
        .surfaceContainerLowest = at(p.neutral, 100, 4),
        .surfaceContainerLow = at(p.neutral, 96, 10),
        .surfaceContainer = at(p.neutral, 94, 12),
        .surfaceContainerHigh = at(p.neutral, 92, 17),
        .surfaceContainerHighest = at(p.neutral, 90, 22),
        .outline = at(p.neutralVariant, 50, 60),
        .outlineVariant = at(p.neutralVariant, 80, 30),
        .shadow = p.neutral.tone(0),
        .scrim = p.neutral.tone(0),
        .inverseSurface = at(p.neutral, 20, 90),
        .inverseOnSurface = at(p.neutral, 95, 20),
        .inversePrimary = at(p.primary, 80, 40),
        .surfaceTint = primary.color,
    };
}

ColorScheme buildColorScheme(Brightness brightness, Argb seed) {
    ColorScheme scheme = tonalScheme(brightness, seed);
    // The replacements do not depend on the seed. The other roles, background included, keep their
    // palette tones, and a light scheme passes through unchanged.
    if (brightness == Brightness::dark) {
        scheme.surface = kDarkSurface;
        scheme.surfaceContainerHighest = kDarkRaisedSurface;
    }
    return scheme;
}

} // namespace orbanix::theme
