#pragma once
// What the screens show of a running catalog sync or guide download: the stage, a fraction when the
// provider sent the answer's length, otherwise the megabytes and the rate, and a cancel. Follows one
// `SyncControl` at a time (the screens' controllers hand it the one of the open playlist's sync). Its
// texts are made here, translated, so QML only lays them out; they change at most ten times a second.
#include "repositories/sync_control.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orbanix::ui {

class SyncStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a screen's controller")
    // A sync is followed and has begun its first stage.
    Q_PROPERTY(bool active READ active NOTIFY changed)
    // "Movies", "Downloading the playlist", ...; "Waiting for the provider" while it waits.
    Q_PROPERTY(QString stageText READ stageText NOTIFY changed)
    // 0..1 when the answer's length is known, else -1 (the bar shows no figure then).
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    // "12.4 of 40.0 MB" with a length, else "12.4 MB · 3.1 MB/s"; entries read appended when counted.
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)
    // For screen readers: the stage and, when known, the percentage.
    Q_PROPERTY(QString accessibleText READ accessibleText NOTIFY changed)
    Q_PROPERTY(bool cancelling READ cancelling NOTIFY changed)

public:
    using Translate = std::function<QString(const QString&)>;

    explicit SyncStatus(Translate translate, QObject* parent = nullptr);

    // Follows `control` (null: nothing runs).
    void follow(std::shared_ptr<SyncControl> control);
    // The texts again, in the language now chosen.
    void retranslate() { _update(); }

    bool active() const { return active_; }
    QString stageText() const { return stageText_; }
    double fraction() const { return fraction_; }
    QString detailText() const { return detailText_; }
    QString accessibleText() const { return accessibleText_; }
    bool cancelling() const { return cancelling_; }

    Q_INVOKABLE void cancel();

    // The texts of one moment of a sync, for the screens and their tests.
    struct Texts {
        QString stage;
        QString detail;
        QString accessible;
    };
    static Texts textsOf(const SyncProgress& progress, const Translate& t);
    // "The provider stopped answering while sending movies", in the language of `t`.
    static QString stalledText(SyncStage stage, const Translate& t);

signals:
    void changed();

private:
    void _update();

    Translate t_;
    std::shared_ptr<SyncControl> control_;
    QMetaObject::Connection connection_;
    bool active_ = false;
    QString stageText_;
    double fraction_ = -1;
    QString detailText_;
    QString accessibleText_;
    bool cancelling_ = false;
};

} // namespace orbanix::ui
