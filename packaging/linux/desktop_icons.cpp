// Makes the desktop's application icons from the brand's square icon: the tile with rounded corners and a
// little room around it, as desktop icons are drawn, at each size of the hicolor theme.
//
//   orbanix-desktop-icons <icon.png> <folder> <size>...
//
// writes <folder>/<size>x<size>/apps/app.orbanix.Player.png for each size.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: orbanix-desktop-icons <icon.png> <folder> <size>...\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        // Drawn four times larger, then reduced: small sizes keep smooth corners.
        const int big = size * 4;
        QImage canvas(big, big, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            const qreal margin = big / 16.0;
            const QRectF tile(margin, margin, big - 2 * margin, big - 2 * margin);
            QPainterPath rounded;
            rounded.addRoundedRect(tile, tile.width() * 0.22, tile.height() * 0.22);
            p.setClipPath(rounded);
            p.drawImage(tile, source);
        }
        const QImage icon = canvas.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(folder) ||
            !icon.save(out.filePath(folder + QStringLiteral("/app.orbanix.Player.png")), "PNG")) {
            std::fprintf(stderr, "cannot write the %d pixel icon under %s\n", size, argv[2]);
            return 1;
        }
    }
    return 0;
}
