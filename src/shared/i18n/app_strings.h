#pragma once

// The translation table the screens read every visible text from. A table comes from the JSON file
// "assets/i18n/<code>.json" compiled into the program; a key the table lacks stands for itself on screen.

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

class TestLocalization;

namespace orbanix {

class AppStrings {
public:
    // Placeholder name (without braces) and its value, applied in the order given.
    using Values = QList<std::pair<QString, QString>>;

    // Where the compiled-in translation files live: ":/" + "assets/i18n/<code>.json".
    static inline const QString kResourceRoot = QStringLiteral(":/");
    static inline const QString kFallbackLanguage = QStringLiteral("pt");

    // The empty table: Portuguese, no entries.
    AppStrings()
        : languageCode_(kFallbackLanguage) {}
    AppStrings(QString languageCode, QHash<QString, QString> table)
        : languageCode_(std::move(languageCode))
        , table_(std::move(table)) {}

    static AppStrings empty() { return AppStrings(); }

    // The table of `code`, else the Portuguese one, else the empty table; never fails. `root` is the folder
    // (or resource root) that holds "assets/i18n/"; the program always reads its own resources.
    static QCoro::Task<AppStrings> load(QString code, QString root = kResourceRoot);

    const QString& languageCode() const { return languageCode_; }
    // Dates and times are written as in the app's language, whatever the system's: weekday names, AM/PM.
    QLocale locale() const { return localeOf(languageCode_); }
    // "pt" is Brazilian Portuguese and "en" American English; any other code as QLocale reads it.
    static QLocale localeOf(const QString& languageCode);
    const QHash<QString, QString>& table() const { return table_; }
    bool isEmptyTable() const { return *this == AppStrings(); }

    // The text of `key`, or the key itself when the table has none.
    QString t(const QString& key) const;
    // `t(key)` with every "{name}" of each value replaced, one name after another.
    QString f(const QString& key, const Values& values) const;

    bool operator==(const AppStrings&) const = default;

private:
    friend class ::TestLocalization;
    // The table of exactly `code`, or nothing when its file is missing, is not JSON or is not an object.
    static std::optional<AppStrings> _tryLoad(const QString& code, const QString& root = kResourceRoot);

    QString languageCode_;
    QHash<QString, QString> table_;
};

} // namespace orbanix
