#pragma once

// Case-insensitive substring search for the search screens, which scan every title of a catalog on each
// run: the answers of QString::contains(..., Qt::CaseInsensitive), several times faster for the usual
// needle of plain letters and digits.

#include <QString>
#include <QStringView>

namespace orbanix {

// The form of a typed text that containsIgnoringCase expects.
QString foldedNeedle(QStringView text);

// Whether `haystack` contains `needle` ignoring case; `needle` comes from foldedNeedle.
bool containsIgnoringCase(QStringView haystack, QStringView needle);

} // namespace orbanix
