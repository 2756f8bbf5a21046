#pragma once

// Holds the translation table of the whole application and swaps it when the user picks another language.

#include "shared/i18n/app_strings.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace orbanix {

class LocalizationCubit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString languageCode READ languageCode NOTIFY stateChanged)

public:
    // `initial` is the table loaded at start-up; `assetRoot` is where the translation files are read from
    // (the program's own resources unless a test points elsewhere).
    explicit LocalizationCubit(AppStrings initial, QString assetRoot = AppStrings::kResourceRoot,
                               QObject* parent = nullptr);

    const AppStrings& state() const { return state_; }
    QString languageCode() const { return state_.languageCode(); }

    // Loads the table of `code` unless it is already the current one. A language without a file gives the
    // Portuguese table, whose code differs, so asking for that language again tries its file again.
    QCoro::Task<> load(QString code);

    // Look-ups for the screens.
    Q_INVOKABLE QString t(const QString& key) const { return state_.t(key); }
    Q_INVOKABLE QString f(const QString& key, const QVariantMap& values) const;

signals:
    void stateChanged();

private:
    void emitState(AppStrings next);

    AppStrings state_;
    QString assetRoot_;
};

} // namespace orbanix
