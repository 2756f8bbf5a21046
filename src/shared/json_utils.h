#pragma once

// Tolerant readers: turn whatever a provider, the portal or an old file sent into the type a record
// field needs, never failing on a wrong type.

#include "shared/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace orbanix {

int64_t asInt(json::Ref value, int64_t fallback = 0);
double asDouble(json::Ref value, double fallback = 0.0);
bool asBool(json::Ref value, bool fallback = false);
QString asString(json::Ref value, const QString& fallback = {});
std::optional<QString> asStringOrNull(json::Ref value);
std::vector<json::Ref> asMapList(json::Ref value);
std::optional<QDateTime> parseFlexibleDate(json::Ref value);
QString decodeMaybeBase64(json::Ref value);

// Text-level forms of the same rules, for values that arrive as text.
std::optional<int64_t> parseIntText(QStringView text);
std::optional<QDateTime> parseFlexibleDateText(QStringView text);
std::optional<QDateTime> dateFromEpochSeconds(int64_t seconds);
QString decodeMaybeBase64Text(const QString& text);

// Key under which two channels of different playlists count as the same channel.
QString normalizeChannelName(const QString& name);
// "Duna (2021) (2021)" -> "Duna (2021)".
QString collapseRepeatedYear(const QString& name);

} // namespace orbanix
