#pragma once

// HCT colour space: hue and chroma of the CAM16 colour appearance model, tone as CIE L*. Colours are 32-bit
// ARGB values (0xAARRGGBB); the model assumes sRGB under the usual viewing conditions (D65 white, an average
// surround, a mid-grey background and a dim 200/pi lux adapting field).

#include <cstdint>

namespace orbanix::theme {

using Argb = std::uint32_t;

struct Hct {
    double hue = 0.0;    // degrees, 0 <= hue < 360
    double chroma = 0.0; // CAM16 chroma, 0 for greys
    double tone = 0.0;   // CIE L*, 0 black to 100 white

    static Hct fromArgb(Argb argb);
    // The sRGB colour of this tone and hue with the chroma asked for, or with the largest chroma sRGB can
    // show at that hue and tone when it cannot show that much. Always opaque.
    Argb toArgb() const;
};

// CIE L* of an sRGB colour, and the grey of a given L*.
double lstarFromArgb(Argb argb);
Argb greyFromLstar(double lstar);

} // namespace orbanix::theme
