/*
 * Returns keys and patterns unchanged and answers English to each language query, so callers can
 * run without translation data.
 */
#include "app/shell/L10n.h"

// Placeholder until the localisation tables land: every lookup shows its key.
namespace kavrit {

L10n::L10n() = default;

L10n &L10n::shared()
{
    // Created on first use and never deleted, so it stays valid during static destruction.
    static L10n *instance = new L10n();
    return *instance;
}

void L10n::setPreference(const QString &preference) { m_preference = preference; }
QString L10n::text(const QString &key) const { return key; }
QString L10n::plural(const QString &key, qint64 count)
{
    // Only a count of exactly 1 takes ".one": key "x" with 0 gives "x.other".
    return key + (count == 1 ? QStringLiteral(".one") : QStringLiteral(".other"));
}
AppLanguage L10n::detectLanguage() { return AppLanguage::en; }
AppLanguage L10n::detectLanguage(const QStringList &) { return AppLanguage::en; }
const L10n::Table &L10n::table(AppLanguage)
{
    static const Table empty;
    return empty;
}
QString L10n::format(const QString &pattern, const QVariantList &) { return pattern; }
AppLanguage L10n::resolve(const QString &) { return AppLanguage::en; }

} // namespace kavrit
