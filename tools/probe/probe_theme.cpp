// orbanix-probe theme ARGB [--light]: the colour roles the player derives from an accent colour.

#include "probe_command.h"

#include "shared/json.h"
#include "shared/theme/color_scheme.h"

#include <QRegularExpression>

#include <cstdio>
#include <optional>

namespace {

using namespace orbanix;

// "#RRGGBB", "#AARRGGBB", the same with "0x", or the decimal integer config.json stores.
std::optional<theme::Argb> parseColour(const QString& text) {
    // Takes exactly six or eight digits after a prefix. Without one, "123456" is read as a decimal
    // number, and "#12345" fails both readings.
    static const QRegularExpression hex(u"^(?:#|0[xX])([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"_qs);
    bool ok = false;
    if (const auto match = hex.match(text); match.hasMatch()) {
        const QString digits = match.captured(1);
        const uint value = digits.toUInt(&ok, 16);
        // Six digits carry no alpha, so the colour is made opaque: "#3366CC" gives 0xFF3366CC,
        // while "#803366CC" keeps its 0x80.
        if (ok) return digits.size() == 6 ? (0xFF000000u | value) : value;
        return std::nullopt;
    }
    // Parsed in 64 bits so that a number beyond 32 bits is refused, not cut: 4281558732 is
    // 0xFF3366CC, 4294967296 gives no colour.
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull) return std::nullopt;
    return theme::Argb(value);
}

// Drops the alpha: 0xFF3366CC becomes "#3366cc". The mask keeps it to six digits, which with the
// "#" and the final NUL fill the eight bytes exactly.
std::string hexRgb(theme::Argb argb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", unsigned(argb & 0xFFFFFFu));
    return text;
}

// --light may stand before or after the colour; a second colour is an error.
int run(const QStringList& args) {
    std::optional<theme::Argb> seed;
    auto brightness = theme::Brightness::dark;
    for (const QString& arg : args) {
        if (arg == u"--light"_qs) {
            brightness = theme::Brightness::light;
        } else if (!seed) {
            seed = parseColour(arg);
            if (!seed) {
                std::fprintf(stderr, "Cor inválida: %s (use #RRGGBB, 0xAARRGGBB ou o inteiro ARGB)\n",
                             qPrintable(arg));
                return 1;
            }
        } else {
            std::fprintf(stderr, "Argumento inesperado: %s\n", qPrintable(arg));
            return 1;
        }
    }
    if (!seed) {
        std::fputs("Informe a cor de destaque (ARGB).\n", stderr);
        return 1;
    }
    const theme::ColorScheme scheme = theme::buildColorScheme(brightness, *seed);
    json::Writer out;
    out.beginObject();
    // Each role pairs a name with a pointer to a ColorScheme member, so a role added to
    // colorRoles() appears here without a change.
    for (const auto& role : theme::colorRoles())
        out.field(role.name, hexRgb(scheme.*role.member));
    out.endObject();
    std::printf("%s\n", out.str().c_str());
    return 0;
}

const probe::Registration registration("theme", "ARGB [--light]", run);

} // namespace
