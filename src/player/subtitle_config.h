#pragma once

// How subtitle text is drawn over the video, and its translation into the engine's sub-* options.

#include <QColor>
#include <QString>

#include <utility>
#include <vector>

namespace orbanix {

struct AppSettings;

// The user's subtitle choices (the subtitle fields of the settings).
struct SubtitleStyle {
    bool enabled = true;
    double size = 32.0;
    QColor color = Qt::white;
    double backgroundOpacity = 0.5; // 0..1, over black
};

struct SubtitleConfig {
    bool visible = true;
    QColor textColor = Qt::white;
    QColor backgroundColor = QColor(0, 0, 0, 128);
    double fontSize = 32.0;
    int fontWeight = 500;
    double lineHeight = 1.35;
    QColor shadowColor = QColor(0, 0, 0, 222);
    double shadowBlurRadius = 6.0;
    double shadowOffsetX = 0.0;
    double shadowOffsetY = 0.0;
    Qt::Alignment alignment = Qt::AlignHCenter | Qt::AlignBottom;
    int marginLeft = 24;
    int marginRight = 24;
    int marginBottom = 48;

    bool operator==(const SubtitleConfig&) const = default;
};

SubtitleConfig subtitleConfigFrom(const SubtitleStyle& style);
SubtitleConfig subtitleConfigFrom(const AppSettings& settings);

// The engine options that draw `config`, in the order they are applied. The engine has no line height
// or free shadow blur: the soft shadow becomes a soft dark outline of a third of its radius.
std::vector<std::pair<QString, QString>> mpvSubtitleOptions(const SubtitleConfig& config);

// "#AARRGGBB", the engine's colour form.
QString mpvColor(const QColor& color);

} // namespace orbanix
