#pragma once

#include <QString>
#include <QStringView>

namespace orv {

// A hash that is the same in every run and on every machine (qHash is seeded per process), for
// names of files that must be found again: 64-bit FNV-1a over the UTF-8 bytes, as 16 lower-case
// hex digits. Not for secrets.
QString stableHash(QStringView text);

} // namespace orv
