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
// The local zone's offset from UTC, in seconds, at an instant given in seconds since the epoch; much
// cheaper than converting to local time when asked for many nearby instants.
int localOffsetAt(qint64 secondsSinceEpoch);
// The calendar day the device shows for an instant.
QDate localDate(const QDateTime& dt);

} // namespace orbanix
