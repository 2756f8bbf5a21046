/*
 * Registers the icon font from the program's resources and keeps the result in a static, so a
 * failed first call stays false.
 */
#include "icon_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace orbanix::ui {

bool loadIconFont() {
    static const bool loaded = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        return id >= 0 &&
               QFontDatabase::applicationFontFamilies(id).contains(QString::fromLatin1(kIconFamily));
    }();
    return loaded;
}

} // namespace orbanix::ui
