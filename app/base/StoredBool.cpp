/*
 * Sorts a stored value into unset, on, off or unreadable, then applies one of two policies.
 * Unreadable counts as no answer in storedBool() and as off in outwardSwitch(); both report it
 * through sayOnce().
 */
#include "app/base/StoredBool.h"

#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QVariant>

namespace kavrit {
namespace {

enum class Read { unset, on, off, unreadable };

Read read(const QString &key)
{
    const QVariant value = QSettings().value(key);
    if (!value.isValid())
        return Read::unset;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? Read::on : Read::off;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return Read::on;
        if (text == QLatin1String("false"))
            return Read::off;
    }
    return Read::unreadable;
}

void sayOnce(const QString &key, const char *counts)
{
    // Shared by all callers and guarded by the mutex, so a key is logged once per run, with the
    // wording of whichever reader met it first.
    static QMutex lock;
    static QSet<QString> told;
    const QMutexLocker locker(&lock);
    if (told.contains(key))
        return;
    told.insert(key);
    qWarning("The setting %s is neither true nor false: read as %s", qPrintable(key), counts);
}

} // namespace

std::optional<bool> storedBool(const QString &key)
{
    const Read r = read(key);
    if (r == Read::unreadable)
        sayOnce(key, "its default");
    if (r == Read::on || r == Read::off)
        return r == Read::on;
    return std::nullopt;
}

bool outwardSwitch(const QString &key, bool whenUnset)
{
    // What opens a listener or sends data stays off on a value Kavrit never writes.
    const Read r = read(key);
    if (r == Read::unreadable)
        sayOnce(key, "off");
    // With whenUnset true, an absent key gives true but a stored "1" gives false.
    return r == Read::unset ? whenUnset : r == Read::on;
}

} // namespace kavrit
