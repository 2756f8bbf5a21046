#pragma once

// The one PIN dialog of the application, as seen from C++: a caller awaits `askPin`, and the dialog in the
// window (which watches this object) shows the request and answers it with submit() or cancel(). Every
// input rule lives here, so it holds whatever draws the dialog.

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace orbanix {

class PinPrompt : public QObject {
    Q_OBJECT
    // A request is showing; the dialog opens while this holds.
    Q_PROPERTY(bool active READ active NOTIFY requestChanged)
    // Translation keys of the request; the description may be empty.
    Q_PROPERTY(QString title READ title NOTIFY requestChanged)
    Q_PROPERTY(QString description READ description NOTIFY requestChanged)
    Q_PROPERTY(bool confirmTwice READ confirmTwice NOTIFY requestChanged)
    // Translation key of the last refused submit ("pin_must_be_4", "pin_incorrect", "pin_wait"); empty when
    // none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // Seconds left before another try at the showing request's PIN is accepted after several wrong ones in
    // a row; 0 when none.
    Q_PROPERTY(int waitSeconds READ waitSeconds NOTIFY waitSecondsChanged)

public:
    static constexpr int kPinLength = 4;
    // Wrong PINs in a row that are let through without a pause; each further one adds to the pause.
    static constexpr int kFreeTries = 3;
    static constexpr std::chrono::seconds kPauseStep{5};
    static constexpr std::chrono::seconds kLongestPause{30};

    using Clock = std::function<QDateTime()>;

    // `clock` tells the current time (the system clock unless a test moves it).
    explicit PinPrompt(Clock clock = {}, QObject* parent = nullptr);

    // Targets of the wrong-PIN pause: the parental PIN, and each playlist's own.
    static QString parentalTarget() { return QStringLiteral("parental"); }
    static QString playlistTarget(const QString& playlistId) {
        return QStringLiteral("playlist:") + playlistId;
    }

    // Shows the dialog and completes with the four digits entered, or with none when the user cancels. A
    // request made while another one shows waits for that one to close. `target` names the PIN being
    // checked (a pause after wrong ones holds back only its tries); empty for a new PIN being chosen.
    QCoro::Task<std::optional<QString>> askPin(QString title, QString description = {},
                                               bool confirmTwice = false, QString target = {});

    bool active() const { return active_; }
    QString title() const { return title_; }
    QString description() const { return description_; }
    bool confirmTwice() const { return confirmTwice_; }
    QString error() const { return error_; }
    int waitSeconds() const;
    // The same for one target, whether or not it is asked now.
    int waitSecondsFor(const QString& target) const;

    // What a PIN field keeps of typed or pasted text: ASCII digits only, at most four of them.
    Q_INVOKABLE static QString filterInput(const QString& text);
    // Whether the field's text completes the request by itself: four digits and no confirmation field.
    Q_INVOKABLE bool completesOnInput(const QString& pin) const;

    // The dialog's "ok": closes the request with the PIN when it is valid, else sets `error` and keeps the
    // request open. Returns whether the request was closed.
    Q_INVOKABLE bool submit(const QString& pin, const QString& confirmation = {});
    // The dialog's "cancel" (also Escape): closes the request with none.
    Q_INVOKABLE void cancel();

    // Callers tell the outcome of checking an entered PIN against its target, so repeated wrong guesses are
    // slowed down. Only the target's own right PIN lifts its pause: a right playlist PIN says nothing about
    // the parental one.
    void reportWrongPin(const QString& target);
    void reportRightPin(const QString& target);

signals:
    void requestChanged();
    void errorChanged();
    void waitSecondsChanged();
    // The showing request closed: the PIN, or none when cancelled.
    void finished(std::optional<QString> pin);

private:
    void close(std::optional<QString> pin);
    void setError(const QString& key);
    void refreshWait();

    Clock clock_;
    bool active_ = false;
    QString title_, description_;
    bool confirmTwice_ = false;
    QString target_;
    QString error_;
    struct Tries {
        int wrongInARow = 0;
        std::optional<QDateTime> retryAt;
    };
    QHash<QString, Tries> tries_;
    QTimer waitTicker_;
};

} // namespace orbanix
