#include "player/subtitle_config.h"

#include "models/app_settings.h"

#include <algorithm>
#include <cmath>

namespace orbanix {

SubtitleConfig subtitleConfigFrom(const SubtitleStyle& style) {
    SubtitleConfig c;
    c.visible = style.enabled;
    c.textColor = style.color;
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
    return QStringLiteral("#%1%2%3%4")
        .arg(color.alpha(), 2, 16, QLatin1Char('0'))
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::vector<std::pair<QString, QString>> mpvSubtitleOptions(const SubtitleConfig& c) {
    const auto number = [](double v) { return QString::number(v, 'f', 2); };
    const QString alignX = c.alignment & Qt::AlignLeft    ? QStringLiteral("left")
                           : c.alignment & Qt::AlignRight ? QStringLiteral("right")
                                                          : QStringLiteral("center");
    return {
        {QStringLiteral("sub-visibility"), c.visible ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("sub-font-size"), number(c.fontSize)},
        {QStringLiteral("sub-bold"), c.fontWeight >= 600 ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("sub-color"), mpvColor(c.textColor)},
        {QStringLiteral("sub-back-color"), mpvColor(c.backgroundColor)},
        {QStringLiteral("sub-border-color"), mpvColor(c.shadowColor)},
        {QStringLiteral("sub-border-size"), number(c.shadowBlurRadius / 3.0)},
        {QStringLiteral("sub-shadow-color"), mpvColor(c.shadowColor)},
        {QStringLiteral("sub-shadow-offset"), number(std::hypot(c.shadowOffsetX, c.shadowOffsetY))},
        {QStringLiteral("sub-align-x"), alignX},
        {QStringLiteral("sub-align-y"),
         c.alignment & Qt::AlignTop ? QStringLiteral("top") : QStringLiteral("bottom")},
        {QStringLiteral("sub-justify"), alignX},
        {QStringLiteral("sub-margin-x"), QString::number(std::max(c.marginLeft, c.marginRight))},
        {QStringLiteral("sub-margin-y"), QString::number(c.marginBottom)},
    };
}

} // namespace orbanix
