#pragma once

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <optional>

namespace kavrit {

// The seven interface languages, in their fixed order.
enum class AppLanguage { en, fr, es, pt, zhHans, ja, de };

namespace AppLanguages {
const std::array<AppLanguage, 7> &all();
QString toRaw(AppLanguage language);                           // "en", ..., "zh-Hans"
std::optional<AppLanguage> fromRaw(const QString &raw);          // exact, case-sensitive
QString displayName(AppLanguage language);                     // in its own language
QString localeIdentifier(AppLanguage language);                // "en_US", ...
QLocale locale(AppLanguage language);
} // namespace AppLanguages

// Every user-visible text is a dotted key looked up here at the moment it is shown:
// the current language, then English, then the key itself.
class L10n : public QObject {
    Q_OBJECT
    Q_PROPERTY(kavrit::AppLanguage language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString preference READ preference WRITE setPreference NOTIFY preferenceChanged)
public:
    using Table = QHash<QString, QString>;

    static L10n &shared();

    AppLanguage language() const { return m_language; }
    QString preference() const { return m_preference; }
    // Stores the choice under "appLanguage" unchanged and applies it at once: "system" or an
    // unknown value follows the system's languages.
    void setPreference(const QString &preference);

    QString text(const QString &key) const;
    // The lookup rule on two given tables: the current language's, then English, then the key.
    static QString lookup(const Table &current, const Table &english, const QString &key);
    // key + ".one" when count is 1, else key + ".other", formatted with count.
    static QString plural(const QString &key, qint64 count);

    // The language the system prefers, by the first matching preferred language.
    static AppLanguage detectLanguage();
    static AppLanguage detectLanguage(const QStringList &preferredLanguages);
    // A language's table, built once on first use from the compiled-in list.
    static const Table &table(AppLanguage language);
    // The key's text in each language whose table has it, in the fixed order of the
    // languages; read from the tables' sources, so asking builds no table (a check against
    // every language, made at start, would otherwise parse all seven).
    static QStringList textsInEveryLanguage(const QString &key);

    // printf-style formatting as the tables use it: "%d", "%@", "%ld", "%lld", "%%", "%.1f",
    // and positional "%1$@", "%2$d". Arguments are taken in order; a placeholder without an
    // argument stays as it is, so the omission shows. A "%" followed by a blank or by anything
    // that is not a conversion is plain text ("75% then 90%", "10 % de"): no blank flag.
    static QString format(const QString &pattern, const QVariantList &args);
    // The placeholders format() would fill, in order of appearance, each as its 1-based
    // argument number, "$" and the conversion without flags or width ("1$d", "2$@").
    static QStringList placeholders(const QString &pattern);

Q_SIGNALS:
    // Emitted when the language in use changes; live widgets retranslate themselves in place.
    void languageChanged(kavrit::AppLanguage language);
    void preferenceChanged(const QString &preference);

private:
    L10n();
    static AppLanguage resolve(const QString &preference);

    QString m_preference;
    AppLanguage m_language = AppLanguage::en;
};

// Shorthand for L10n::shared().text(key). (Not named tr: QObject::tr would shadow it.)
inline QString L(const char *key) { return L10n::shared().text(QString::fromLatin1(key)); }

} // namespace kavrit
