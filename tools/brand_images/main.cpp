// Draws the product's brand images into a folder (assets/images in the source tree):
//
//   orbanix-brand-images <folder>
//
// orbanix-wordmark.png    the name alone, white on transparent (the intro tints it with its light band)
// orbanix-icone.png       the square app icon: the orb on a deep blue tile
// orbanix-logo-claro.png  icon and name side by side, light lettering for dark backgrounds
// orbanix-logo-azul.png   the same with blue lettering for light backgrounds
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

const QColor kDeepBlue = QColor::fromRgba(0xFF002894);
const QColor kNight = QColor::fromRgba(0xFF080D1A);
const QColor kBrandColors[] = {QColor::fromRgba(0xFF1F9B00), QColor::fromRgba(0xFFED1300),
                               QColor::fromRgba(0xFFEFA502), QColor::fromRgba(0xFFFECE10)};

// The orb: a thick ring with a planet on its orbit, the brand's four colours along a short arc.
void drawOrb(QPainter& p, QPointF centre, qreal radius, const QColor& ring, bool colourArc,
             qreal weight = 0.30, bool onTransparent = false) {
    const qreal stroke = radius * weight;
    p.setPen(QPen(ring, stroke, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    p.drawEllipse(box);
    if (colourArc) {
        // Four short arcs on the lower right of the ring, 16 degrees each with thin gaps.
        for (int i = 0; i < 4; ++i) {
            p.setPen(QPen(kBrandColors[i], stroke, Qt::SolidLine, Qt::FlatCap));
            p.drawArc(box, int((-20 - i * 18) * 16), int(-16 * 16));
        }
    }
    // The planet sits on the orbit at the upper right.
    const QPointF planet = centre + QPointF(radius * 0.74, -radius * 0.74);
    p.setPen(Qt::NoPen);
    if (onTransparent) {
        // A clear moat around the planet so it reads apart from the ring in any colour.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setBrush(Qt::black);
        p.drawEllipse(planet, stroke * 0.95, stroke * 0.95);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        p.setBrush(kNight);
        p.drawEllipse(planet, stroke * 0.85, stroke * 0.85);
    }
    p.setBrush(colourArc ? kBrandColors[3] : ring);
    p.drawEllipse(planet, stroke * 0.6, stroke * 0.6);
}

QFont wordFont(qreal pixelSize) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(int(pixelSize));
    f.setLetterSpacing(QFont::PercentageSpacing, 104);
    return f;
}

// The name with its first letter drawn as the orb; returns the width used.
qreal drawName(QPainter& p, QPointF baseline, qreal capHeight, const QColor& color, bool colourArc) {
    const QFont font = wordFont(capHeight / 0.73);
    const QFontMetricsF fm(font);
    // Ring as heavy as the letters' stems, its outer edge on the cap line and the baseline.
    const qreal orbRadius = capHeight * 0.5 / 1.21;
    drawOrb(p, QPointF(baseline.x() + capHeight * 0.5, baseline.y() - capHeight * 0.5), orbRadius, color,
            colourArc, 0.42, true);
    const qreal afterOrb = capHeight * 1.12;
    QPainterPath text;
    text.addText(QPointF(baseline.x() + afterOrb, baseline.y()), font, QStringLiteral("RBANIX"));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(text);
    return afterOrb + fm.horizontalAdvance(QStringLiteral("RBANIX"));
}

QImage canvas(QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage wordmark() {
    // 480 logical pixels wide in the intro: drawn at three times that.
    QImage img = canvas(QSize(1440, 300));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal cap = 170;
    const qreal width = [&] {
        QImage probe = canvas(QSize(1, 1));
        QPainter q(&probe);
        return drawName(q, QPointF(0, 0), cap, Qt::white, false);
    }();
    drawName(p, QPointF((img.width() - width) / 2, (img.height() + cap) / 2), cap, Qt::white, false);
    return img;
}

QImage icon() {
    QImage img = canvas(QSize(512, 512));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(QPointF(0, 0), QPointF(512, 512));
    tile.setColorAt(0, kDeepBlue.lighter(135));
    tile.setColorAt(1, kNight);
    p.fillRect(img.rect(), tile);
    QRadialGradient shine(QPointF(170, 140), 360);
    shine.setColorAt(0, QColor(255, 255, 255, 46));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(img.rect(), shine);
    drawOrb(p, QPointF(256, 256), 150, QColor::fromRgba(0xFFEEF2FF), true);
    return img;
}

QImage logo(const QColor& lettering, bool onDark) {
    // 132 logical pixels high where it is shown largest (the device link screen): drawn at three times that.
    const int h = 396;
    QImage mark = icon();
    const qreal cap = 150;
    const qreal nameWidth = [&] {
        QImage probe = canvas(QSize(1, 1));
        QPainter q(&probe);
        return drawName(q, QPointF(0, 0), cap, lettering, true);
    }();
    const int iconSize = 250;
    const int gap = 60;
    QImage img = canvas(QSize(int(iconSize + gap + nameWidth + 80), h));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    const QRectF iconRect(0, (h - iconSize) / 2.0, iconSize, iconSize);
    rounded.addRoundedRect(iconRect, iconSize * 0.24, iconSize * 0.24);
    p.setClipPath(rounded);
    p.drawImage(iconRect, mark);
    p.setClipping(false);
    const qreal baseline = h / 2.0 + cap / 2 - 24;
    drawName(p, QPointF(iconSize + gap, baseline), cap, lettering, true);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(46);
    small.setLetterSpacing(QFont::PercentageSpacing, 160);
    p.setFont(small);
    p.setPen(onDark ? QColor(255, 255, 255, 170) : kDeepBlue.lighter(150));
    p.drawText(QPointF(iconSize + gap + 6, baseline + 76), QStringLiteral("PLAYER"));
    return img;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbanix-brand-images <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const std::pair<const char*, QImage> images[] = {
        {"orbanix-wordmark.png", wordmark()},
        {"orbanix-icone.png", icon()},
        {"orbanix-logo-claro.png", logo(QColor::fromRgba(0xFFF4F6FF), true)},
        {"orbanix-logo-azul.png", logo(kDeepBlue, false)},
    };
    for (const auto& [name, image] : images) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
