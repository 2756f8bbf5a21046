#pragma once

// Dates in our files: ISO 8601 local time without a zone, milliseconds always ("2025-03-01T20:00:00.000").

#include <QDateTime>
#include <QString>

#include <optional>

namespace orbanix {

QString toIsoLocal(const QDateTime& dt);
// Reads the stored form and the usual ISO 8601 variants: a blank instead of "T", no seconds, a fraction
// of up to six digits, a date alone, and a trailing "Z" or "+hh:mm" offset (converted to local time).
std::optional<QDateTime> parseIsoDate(QStringView text);

} // namespace orbanix
