#pragma once

// Texts the player views show: durations, volume levels.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace orbanix {

// The absolute value in whole seconds: "07:05" below an hour, "1:02:03" from an hour on.
QString formatDuration(std::chrono::milliseconds duration);

// The icon level of a volume: 0 silent (muted or 0), 1 low (< 34), 2 medium (< 67), 3 high.
int volumeLevel(double volume, bool muted);

class PlayerFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QString duration(double seconds);
    Q_INVOKABLE static int volumeLevel(double volume, bool muted);
    // "34%" for 33.6.
    Q_INVOKABLE static QString volumeText(double volume);
};

} // namespace orbanix
