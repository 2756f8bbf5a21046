#include "shared/theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace orbanix::theme {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 mul(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 inverse(const Mat3& m) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    return {{{c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
              (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
             {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
              (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
             {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
              (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}}};
}

// Linear sRGB (D65) to CIE XYZ, from the sRGB primaries and white point (IEC 61966-2-1).
constexpr Mat3 kSrgbToXyz = {{{0.4124564, 0.3575761, 0.1804375},
                              {0.2126729, 0.7151522, 0.0721750},
                              {0.0193339, 0.1191920, 0.9503041}}};
// CAT16 chromatic adaptation matrix (Li et al., 2017).
constexpr Mat3 kXyzToCat16 = {
    {{0.401288, 0.650173, -0.051461}, {-0.250268, 1.204414, 0.045854}, {-0.002079, 0.048952, 0.953127}}};

const Mat3& xyzToSrgb() {
    static const Mat3 m = inverse(kSrgbToXyz);
    return m;
}
const Mat3& cat16ToXyz() {
    static const Mat3 m = inverse(kXyzToCat16);
    return m;
}

int red(Argb c) {
    return int((c >> 16) & 0xFF);
}
int green(Argb c) {
    return int((c >> 8) & 0xFF);
}
int blue(Argb c) {
    return int(c & 0xFF);
}

// sRGB channel (0..255) to linear light on a 0..100 scale, and back with rounding.
double linearized(int channel) {
    const double c = channel / 255.0;
    return (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) * 100.0;
}
int delinearized(double linear) {
    const double c = std::clamp(linear / 100.0, 0.0, 1.0);
    const double v = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return std::clamp(int(std::lround(v * 255.0)), 0, 255);
}
Argb argbFromLinear(const Vec3& linear) {
    return 0xFF000000u | Argb(delinearized(linear[0])) << 16 | Argb(delinearized(linear[1])) << 8 |
           Argb(delinearized(linear[2]));
}
Vec3 linearFromArgb(Argb argb) {
    return {linearized(red(argb)), linearized(green(argb)), linearized(blue(argb))};
}

// CIE L* and relative luminance Y (0..100).
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;
double lstarFromY(double y) {
    const double t = y / 100.0;
    const double f = t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}
double yFromLstar(double lstar) {
    const double f = (lstar + 16.0) / 116.0;
    const double f3 = f * f * f;
    return 100.0 * (f3 > kEpsilon ? f3 : (116.0 * f - 16.0) / kKappa);
}

double degrees(double radians) {
    const double d = radians * 180.0 / std::numbers::pi;
    return d < 0.0 ? d + 360.0 : (d >= 360.0 ? d - 360.0 : d);
}
double sanitizedHue(double hue) {
    const double h = std::fmod(hue, 360.0);
    return h < 0.0 ? h + 360.0 : h;
}

// CAM16 viewing conditions: D65 white, adapting luminance 200/pi of the mid-grey background (L* 50),
// average surround (F 1.0, c 0.69, Nc 1.0), adaptation not discounted.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, z;
    Vec3 rgbD;

    static const ViewingConditions& standard() {
        static const ViewingConditions vc = make();
        return vc;
    }

private:
    static ViewingConditions make() {
        const Vec3 white = mul(kSrgbToXyz, {100.0, 100.0, 100.0});
        const double adaptingLuminance = 200.0 / std::numbers::pi * yFromLstar(50.0) / 100.0;
        const double backgroundY = yFromLstar(50.0);
        constexpr double f = 1.0, c = 0.69, nc = 1.0;

        ViewingConditions vc{};
        vc.c = c;
        vc.nc = nc;
        const Vec3 rgbW = mul(kXyzToCat16, white);
        const double d =
            std::clamp(f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0)), 0.0, 1.0);
        for (int i = 0; i < 3; ++i)
            vc.rgbD[i] = d * (white[1] / rgbW[i]) + 1.0 - d;

        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        vc.fl = k4 * adaptingLuminance + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * adaptingLuminance);
        vc.n = backgroundY / white[1];
        vc.z = 1.48 + std::sqrt(vc.n);
        vc.nbb = 0.725 / std::pow(vc.n, 0.2);
        vc.ncb = vc.nbb;

        Vec3 adaptedWhite;
        for (int i = 0; i < 3; ++i) {
            const double p = std::pow(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0, 0.42);
            adaptedWhite[i] = 400.0 * p / (p + 27.13);
        }
        vc.aw = (2.0 * adaptedWhite[0] + adaptedWhite[1] + 0.05 * adaptedWhite[2]) * vc.nbb;
        return vc;
    }
};

// Post-adaptation response compression and its inverse. The constant noise term of the published model
// cancels out of every correlate used here, so it is left out.
double compressed(double fl, double x) {
    const double p = std::pow(fl * std::abs(x) / 100.0, 0.42);
    return std::copysign(400.0 * p / (p + 27.13), x);
}

double eccentricity(double hueRadians) {
    return 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
}

double chromaScale(const ViewingConditions& vc) {
    return std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
}

// CAM16 lightness J, chroma C and hue h of a colour given in CIE XYZ.
struct Cam16 {
    double j, chroma, hue;
};
Cam16 cam16FromXyz(const Vec3& xyz) {
    const auto& vc = ViewingConditions::standard();
    const Vec3 rgb = mul(kXyzToCat16, xyz);
    Vec3 ra;
    for (int i = 0; i < 3; ++i)
        ra[i] = compressed(vc.fl, vc.rgbD[i] * rgb[i]);
    const double a = (11.0 * ra[0] - 12.0 * ra[1] + ra[2]) / 11.0;
    const double b = (ra[0] + ra[1] - 2.0 * ra[2]) / 9.0;
    const double u = (20.0 * ra[0] + 20.0 * ra[1] + 21.0 * ra[2]) / 20.0;
    const double p2 = (40.0 * ra[0] + 20.0 * ra[1] + ra[2]) / 20.0;
    const double hueRadians = std::atan2(b, a);
    const double achromatic = p2 * vc.nbb;
    const double j = 100.0 * std::pow(std::max(0.0, achromatic / vc.aw), vc.c * vc.z);
    const double t =
        50000.0 / 13.0 * eccentricity(hueRadians) * vc.nc * vc.ncb * std::hypot(a, b) / (u + 0.305);
    const double chroma = std::pow(t, 0.9) * chromaScale(vc) * std::sqrt(j / 100.0);
    return {j, chroma, degrees(hueRadians)};
}

// Linear sRGB (0..100) of the colour with CAM16 lightness j, chroma and hue, or nothing when the model has no
// colour there. `tooDark` tells which way the lightness was off: the hue/chroma pair asks for more colour
// than that lightness can carry (true), or a response beyond the model's range (false).
struct Inverse {
    std::optional<Vec3> linear;
    bool tooDark = false;
};
Inverse linearFromCam16(double j, double chroma, double hue) {
    const auto& vc = ViewingConditions::standard();
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / chromaScale(vc), 1.0 / 0.9);
    const double hueRadians = hue * std::numbers::pi / 180.0;
    const double hs = std::sin(hueRadians), hc = std::cos(hueRadians);
    const double p1 = eccentricity(hueRadians) * 50000.0 / 13.0 * vc.nc * vc.ncb;
    const double p2 = vc.aw * std::pow(j / 100.0, 1.0 / (vc.c * vc.z)) / vc.nbb;
    const double denominator = 23.0 * p1 + 11.0 * t * hc + 108.0 * t * hs;
    if (denominator <= 0.0) return {std::nullopt, true};
    const double gamma = 23.0 * (p2 + 0.305) * t / denominator;
    const double a = gamma * hc, b = gamma * hs;
    const Vec3 ra = {(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0,
                     (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                     (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgb;
    for (int i = 0; i < 3; ++i) {
        const double magnitude = std::abs(ra[i]);
        if (magnitude >= 400.0) return {std::nullopt, false};
        const double base = 27.13 * magnitude / (400.0 - magnitude);
        rgb[i] = std::copysign(100.0 / vc.fl * std::pow(base, 1.0 / 0.42), ra[i]) / vc.rgbD[i];
    }
    return {mul(xyzToSrgb(), mul(cat16ToXyz(), rgb)), false};
}

bool inGamut(const Vec3& linear) {
    constexpr double slack = 1e-6;
    return std::all_of(linear.begin(), linear.end(),
                       [](double v) { return v >= -slack && v <= 100.0 + slack; });
}

double luminance(const Vec3& linear) {
    return mul(kSrgbToXyz, linear)[1];
}

// The colour of this hue and chroma whose luminance is `targetY`, when sRGB can show it. Luminance grows with
// lightness J at a fixed hue and chroma, so J is found by bisection.
std::optional<Vec3> solveAtChroma(double hue, double chroma, double targetY) {
    double low = 0.0, high = 100.0;
    for (int i = 0; i < 48; ++i) {
        const double mid = (low + high) / 2.0;
        const Inverse attempt = linearFromCam16(mid, chroma, hue);
        const bool tooDark = attempt.linear ? luminance(*attempt.linear) < targetY : attempt.tooDark;
        (tooDark ? low : high) = mid;
    }
    const Inverse found = linearFromCam16(high, chroma, hue);
    if (!found.linear || !inGamut(*found.linear)) return std::nullopt;
    if (std::abs(lstarFromY(luminance(*found.linear)) - lstarFromY(targetY)) > 0.01) return std::nullopt;
    return found.linear;
}

// When no colour of the hue asked for has this tone (near black and white the sRGB colours of one tone sit
// off CAM16's neutral axis, so some hues miss them entirely), the colour of that tone nearest to the one
// asked for in CAM16's chroma plane. The colours of one luminance form a polygon across the faces of the RGB
// cube; the nearest one lies on its edge, which is walked in small steps.
Vec3 nearestAtTone(double hue, double chroma, double targetY) {
    const Vec3 weights = kSrgbToXyz[1];
    const double hueRadians = hue * std::numbers::pi / 180.0;
    const double wantA = chroma * std::cos(hueRadians), wantB = chroma * std::sin(hueRadians);
    constexpr int samples = 400;
    Vec3 best = {targetY, targetY, targetY};
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int fixed = 0; fixed < 3; ++fixed) {
        const int free = (fixed + 1) % 3, solved = (fixed + 2) % 3;
        for (double side : {0.0, 100.0}) {
            for (int s = 0; s <= samples; ++s) {
                Vec3 linear;
                linear[fixed] = side;
                linear[free] = 100.0 * s / samples;
                linear[solved] =
                    (targetY - weights[fixed] * side - weights[free] * linear[free]) / weights[solved];
                if (linear[solved] < 0.0 || linear[solved] > 100.0) continue;
                const Cam16 cam = cam16FromXyz(mul(kSrgbToXyz, linear));
                const double camRadians = cam.hue * std::numbers::pi / 180.0;
                const double distance = std::hypot(cam.chroma * std::cos(camRadians) - wantA,
                                                   cam.chroma * std::sin(camRadians) - wantB);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = linear;
                }
            }
        }
    }
    return best;
}

} // namespace

double lstarFromArgb(Argb argb) {
    return lstarFromY(luminance(linearFromArgb(argb)));
}

Argb greyFromLstar(double lstar) {
    const double y = yFromLstar(lstar);
    return argbFromLinear({y, y, y});
}

Hct Hct::fromArgb(Argb argb) {
    const Vec3 linear = linearFromArgb(argb);
    const Vec3 xyz = mul(kSrgbToXyz, linear);
    const Cam16 cam = cam16FromXyz(xyz);
    return {cam.hue, cam.chroma, lstarFromY(xyz[1])};
}

Argb Hct::toArgb() const {
    if (tone <= 1e-4) return 0xFF000000u;
    if (tone >= 100.0 - 1e-4) return 0xFFFFFFFFu;
    if (chroma < 1e-4) return greyFromLstar(tone);
    const double h = sanitizedHue(hue);
    const double targetY = yFromLstar(tone);
    if (const auto exact = solveAtChroma(h, chroma, targetY)) return argbFromLinear(*exact);
    // Too colourful for sRGB at this tone: the largest chroma that still fits. At a fixed hue and tone the
    // colours sRGB can show form one run of chroma. Usually it starts at the neutral axis and its end is
    // found by bisection; near black and white it may not (sRGB's greys are not CAM16's), so there the chroma
    // steps down from the one asked for until a colour fits, and the boundary above that step is narrowed.
    const auto largestFitting = [&](double low, double high, Vec3 fitting) {
        for (int i = 0; i < 20; ++i) {
            const double mid = (low + high) / 2.0;
            if (auto fits = solveAtChroma(h, mid, targetY)) {
                fitting = *fits;
                low = mid;
            } else {
                high = mid;
            }
        }
        return argbFromLinear(fitting);
    };
    constexpr double nearlyGrey = 1e-3;
    if (const auto grey = solveAtChroma(h, nearlyGrey, targetY))
        return largestFitting(nearlyGrey, chroma, *grey);
    constexpr double step = 0.5;
    const int steps = int(std::ceil(chroma / step));
    for (int k = steps - 1; k > 0; --k) {
        if (const auto fits = solveAtChroma(h, chroma * k / steps, targetY))
            return largestFitting(chroma * k / steps, chroma * (k + 1) / steps, *fits);
    }
    return argbFromLinear(nearestAtTone(h, chroma, targetY));
}

} // namespace orbanix::theme
