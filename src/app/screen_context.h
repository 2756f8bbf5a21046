#pragma once

// What every screen controller is given besides its state holders: the translations, the one clock, the
// navigator and the window's one message line. The root makes one for the window; a test makes its own
// with a clock it moves, and watches the messages.

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>

namespace orbanix {

class LocalizationCubit;
class Navigator;

class ScreenContext : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `now` tells the local time; the device's clock when empty.
    ScreenContext(LocalizationCubit& strings, Navigator& navigator, Clock now = {},
                  QObject* parent = nullptr);

    LocalizationCubit& strings() const { return strings_; }
    Navigator& navigator() const { return navigator_; }
    // The text of a translation key in the current language.
    QString t(const QString& key) const;
    // The locale of the current language, for weekday names and AM/PM (never the system's).
    QLocale locale() const;
    QDateTime now() const;
    // The clock itself, for the units a screen hands it on to.
    Clock clock() const;

    // Shows a message in the window's message line, replacing the one showing (already translated).
    void say(const QString& text) { emit message(text); }

signals:
    void message(const QString& text);

private:
    LocalizationCubit& strings_;
    Navigator& navigator_;
    Clock now_;
};

} // namespace orbanix
