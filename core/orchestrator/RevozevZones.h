#pragma once

#include <QString>
#include <QStringList>

// The one zone rule: a path lies in a zone when, after dropping one leading "./" and every
// trailing "/", it equals the zone or begins with the zone and "/".
namespace kavrit::RevozevZones {

QString normalised(const QString &path);
// Both already normalised.
bool contains(const QString &zone, const QString &path);
// Changed paths outside every allowed zone, as given and in order; a block without zones may
// touch anything.
QStringList violations(const QStringList &changed, const QStringList &allowed);
QStringList normalised(const QStringList &paths);

} // namespace kavrit::RevozevZones
