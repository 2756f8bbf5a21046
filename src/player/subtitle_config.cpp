/*
 * Turns the user's subtitle settings into a drawing style, and that style into name and text pairs
 * for the engine. Settings pass through a SubtitleStyle, which decides visibility, colours and
 * size; weight, shadow, alignment and margins keep their defaults. The last step writes each value
 * as text, with colours going through mpvColor.
 */
#include "player/subtitle_config.h"

#include "models/app_settings.h"
#include "player/mpv_names.h"

#include <algorithm>
#include <cmath>

namespace orbanix {

SubtitleConfig subtitleConfigFrom(const SubtitleStyle& style) {
    SubtitleConfig c;
    c.visible = style.enabled;
    c.textColor = style.color;
    // Clamping first keeps the alpha within 0 to 255 when the opacity lies outside 0..1; 0.5 gives
    // 127.5, which rounds to 128.
    c.backgroundColor =
        QColor(0, 0, 0, int(std::lround(std::clamp(style.backgroundOpacity, 0.0, 1.0) * 255)));
    c.fontSize = style.size;
    return c;
}

SubtitleConfig subtitleConfigFrom(const AppSettings& settings) {
    return subtitleConfigFrom(SubtitleStyle{.enabled = settings.subtitlesEnabled,
                                            .size = settings.subtitleSize,
                                            .color = QColor::fromRgba(settings.subtitleColor),
                                            .backgroundOpacity = settings.subtitleBackgroundOpacity});
}

QString mpvColor(const QColor& color) {
    // Alpha leads, and each part is padded to two digits so that the length stays fixed: black at
    // alpha 128 becomes #80000000.
    return QStringLiteral("#%1%2%3%4")
        .arg(color.alpha(), 2, 16, QLatin1Char('0'))
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::vector<std::pair<QString, QString>> mpvSubtitleOptions(const SubtitleConfig& c) {
    namespace p = mpv::property;
    const auto name = [](mpv::Name n) { return QString::fromLatin1(n); };
    const auto flag = [](bool on) { return QString::fromLatin1(on ? mpv::yes : mpv::no); };
    const auto number = [](double v) { return QString::number(v, 'f', 2); };
    // Left wins if both side flags are set, and neither means centre; the same word also sets the
    // justification.
    const QString alignX = c.alignment & Qt::AlignLeft    ? QStringLiteral("left")
                           : c.alignment & Qt::AlignRight ? QStringLiteral("right")
                                                          : QStringLiteral("center");
    // One horizontal margin serves both sides, so the larger wins: 10 and 24 give 24. A blur
    // radius of 6.0 becomes a border of "2.00".
    return {
        {name(p::subVisibility), flag(c.visible)},
        {name(p::subFontSize), number(c.fontSize)},
        {name(p::subBold), flag(c.fontWeight >= 600)},
        {name(p::subColor), mpvColor(c.textColor)},
        {name(p::subBackColor), mpvColor(c.backgroundColor)},
        {name(p::subBorderColor), mpvColor(c.shadowColor)},
        {name(p::subBorderSize), number(c.shadowBlurRadius / 3.0)},
        {name(p::subShadowColor), mpvColor(c.shadowColor)},
        {name(p::subShadowOffset), number(std::hypot(c.shadowOffsetX, c.shadowOffsetY))},
        {name(p::subAlignX), alignX},
        {name(p::subAlignY), c.alignment & Qt::AlignTop ? QStringLiteral("top") : QStringLiteral("bottom")},
        {name(p::subJustify), alignX},
        {name(p::subMarginX), QString::number(std::max(c.marginLeft, c.marginRight))},
        {name(p::subMarginY), QString::number(c.marginBottom)},
    };
}

} // namespace orbanix
