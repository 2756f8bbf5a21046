#include "shared/theme/color_scheme.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orbanix::theme {

CorePalette CorePalette::fromSeed(Argb seed) {
    const Hct hct = Hct::fromArgb(seed);
    // A dull seed still gets a clearly coloured primary; the accents stay quieter than it.
    return CorePalette{
        .primary = TonalPalette(hct.hue, std::max(48.0, hct.chroma)),
        .secondary = TonalPalette(hct.hue, 16.0),
        .tertiary = TonalPalette(std::fmod(hct.hue + 60.0, 360.0), 24.0),
        .neutral = TonalPalette(hct.hue, 4.0),
        .neutralVariant = TonalPalette(hct.hue, 8.0),
        .error = TonalPalette(25.0, 84.0),
    };
}

std::span<const ColorRole> colorRoles() {
    using S = ColorScheme;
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
    static_assert(sizeof(ColorScheme) == roles.size() * sizeof(Argb), "every role is listed");
    return roles;
}

ColorScheme tonalScheme(Brightness brightness, Argb seed) {
    const CorePalette p = CorePalette::fromSeed(seed);
    const bool light = brightness == Brightness::light;
    // Accent roles: the colour, the text on it, its container and the text on the container.
    const double accent = light ? 40 : 80, onAccent = light ? 100 : 20;
    const double container = light ? 90 : 30, onContainer = light ? 10 : 90;
    const Argb primary = p.primary.tone(accent);
    return ColorScheme{
        .primary = primary,
        .onPrimary = p.primary.tone(onAccent),
        .primaryContainer = p.primary.tone(container),
        .onPrimaryContainer = p.primary.tone(onContainer),
        .secondary = p.secondary.tone(accent),
        .onSecondary = p.secondary.tone(onAccent),
        .secondaryContainer = p.secondary.tone(container),
        .onSecondaryContainer = p.secondary.tone(onContainer),
        .tertiary = p.tertiary.tone(accent),
        .onTertiary = p.tertiary.tone(onAccent),
        .tertiaryContainer = p.tertiary.tone(container),
        .onTertiaryContainer = p.tertiary.tone(onContainer),
        .error = p.error.tone(accent),
        .onError = p.error.tone(onAccent),
        .errorContainer = p.error.tone(container),
        .onErrorContainer = p.error.tone(onContainer),
        .background = p.neutral.tone(light ? 99 : 10),
        .onBackground = p.neutral.tone(light ? 10 : 90),
        .surface = p.neutral.tone(light ? 99 : 10),
        .onSurface = p.neutral.tone(light ? 10 : 90),
        .surfaceVariant = p.neutralVariant.tone(light ? 90 : 30),
        .onSurfaceVariant = p.neutralVariant.tone(light ? 30 : 80),
        .surfaceContainerLowest = p.neutral.tone(light ? 100 : 4),
        .surfaceContainerLow = p.neutral.tone(light ? 96 : 10),
        .surfaceContainer = p.neutral.tone(light ? 94 : 12),
        .surfaceContainerHigh = p.neutral.tone(light ? 92 : 17),
        .surfaceContainerHighest = p.neutral.tone(light ? 90 : 22),
        .outline = p.neutralVariant.tone(light ? 50 : 60),
        .outlineVariant = p.neutralVariant.tone(light ? 80 : 30),
        .shadow = p.neutral.tone(0),
        .scrim = p.neutral.tone(0),
        .inverseSurface = p.neutral.tone(light ? 20 : 90),
        .inverseOnSurface = p.neutral.tone(light ? 95 : 20),
        .inversePrimary = p.primary.tone(light ? 80 : 40),
        .surfaceTint = primary,
    };
}

ColorScheme buildColorScheme(Brightness brightness, Argb seed) {
    ColorScheme scheme = tonalScheme(brightness, seed);
    if (brightness == Brightness::dark) {
        scheme.surface = kDarkSurface;
        scheme.surfaceContainerHighest = kDarkRaisedSurface;
    }
    return scheme;
}

} // namespace orbanix::theme
