/*
 * Turns one language's JSON file into a key-to-text table and answers lookups from it. Loading
 * tries the requested language, then the fallback, and ends with an empty table, so missing or
 * broken files still give a usable object. Filling in placeholders builds on the plain lookup.
 */
#include "shared/i18n/app_strings.h"

#include "shared/json.h"

#include <QFile>

namespace orbanix {

namespace {
QString assetPath(const QString& root, const QString& code) {
    QString path = root;
    if (!path.endsWith(u'/')) path += u'/';
    return path + u"assets/i18n/"_qs + code + u".json"_qs;
}
} // namespace

std::optional<AppStrings> AppStrings::_tryLoad(const QString& code, const QString& root) {
    QFile file(assetPath(root, code));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto doc = json::Document::parse(file.readAll());
    if (!doc || !doc->root().isObject()) return std::nullopt;
    QHash<QString, QString> table;
    table.reserve(qsizetype(doc->root().size()));
    doc->root().forEachMember([&](std::string_view key, json::Ref value) {
        // A value that is not a string is left out, so its key later stands for itself.
        if (!value.isString()) return;
        const std::string_view text = value.stringView();
        // fromUtf8 copies both views, whose bytes belong to the parsed document and go away with
        // it.
        table.insert(QString::fromUtf8(key.data(), qsizetype(key.size())),
                     QString::fromUtf8(text.data(), qsizetype(text.size())));
    });
    return AppStrings(code, std::move(table));
}

// The files are a few kilobytes compiled into the program, so reading them here costs microseconds and
// start-up can wait for the result without a worker thread.
QCoro::Task<AppStrings> AppStrings::load(QString code, QString root) {
    if (auto strings = _tryLoad(code, root)) co_return std::move(*strings);
    // The result carries the code of the file actually read, so after this step languageCode() is
    // the fallback's.
    if (code != kFallbackLanguage) {
        if (auto strings = _tryLoad(kFallbackLanguage, root)) co_return std::move(*strings);
    }
    co_return AppStrings::empty();
}

QLocale AppStrings::localeOf(const QString& languageCode) {
    if (languageCode == u"pt") return QLocale(QLocale::Portuguese, QLocale::Brazil);
    if (languageCode == u"en") return QLocale(QLocale::English, QLocale::UnitedStates);
    return QLocale(languageCode);
}

QString AppStrings::t(const QString& key) const {
    return table_.value(key, key);
}

QString AppStrings::f(const QString& key, const Values& values) const {
    QString text = t(key);
    // Each replacement also sees the values put in before it: with a = "{b}" and then b = "x", the
    // text "{a}" ends as "x".
    for (const auto& [name, value] : values)
        text.replace(u"{"_qs + name + u"}"_qs, value);
    return text;
}

} // namespace orbanix
