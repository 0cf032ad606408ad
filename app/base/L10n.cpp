/*
 * Turns dotted keys into text in the interface language and fills the printf-style placeholders in
 * it. The stored preference is resolved to a language, by its exact code or else from the system's
 * list, and text() then looks the key up in tables loaded from JSON resources on first use.
 * Changing the preference updates both members before any signal goes out, so slots read the new
 * values. format and placeholders share one pattern walker and therefore number arguments alike.
 */
#include "app/base/L10n.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QResource>
#include <QCoreApplication>
#include <QEvent>
#include <QSettings>

#include <mutex>

namespace kavrit {

namespace {

const QString kPreferenceKey = QStringLiteral("appLanguage");
const QString kSystem = QStringLiteral("system");

struct LanguageInfo {
    AppLanguage language;
    // Serves both as the stored preference value and as the name of the table resource, so
    // "zh-Hans" reads ":/l10n/zh-Hans.json".
    const char *raw;
    const char *displayName;  // UTF-8, in the language itself
    const char *locale;
};

// The rows must stand in the order of the AppLanguage enum, because info() uses the enum value as
// the index. The literal for French is split after \xa7 because the "a" that follows would
// otherwise be read as one more hex digit.
constexpr LanguageInfo kLanguages[] = {
    {AppLanguage::en, "en", "English", "en_US"},
    {AppLanguage::fr, "fr", "Fran\xc3\xa7" "ais", "fr_FR"},
    {AppLanguage::es, "es", "Espa\xc3\xb1ol", "es_ES"},
    {AppLanguage::pt, "pt", "Portugu\xc3\xaas", "pt_BR"},
    {AppLanguage::zhHans, "zh-Hans", "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87", "zh_CN"},
    {AppLanguage::ja, "ja", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "ja_JP"},
    {AppLanguage::de, "de", "Deutsch", "de_DE"},
};

const LanguageInfo &info(AppLanguage language)
{
    return kLanguages[static_cast<size_t>(language)];
}

QString tablePath(AppLanguage language)
{
    return QStringLiteral(":/l10n/%1.json").arg(QLatin1String(info(language).raw));
}

// A resource that does not open or does not parse gives an empty table, and lookups then fall
// through to English or to the key itself.
L10n::Table loadTable(AppLanguage language)
{
    L10n::Table table;
    QFile file(tablePath(language));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    table.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.value().isString())
            table.insert(it.key(), it.value().toString());
    }
    // Gives back what reserve took beyond the need, since a loaded table does not grow again.
    table.squeeze();
    return table;
}

// The text of one key in a table's JSON source, without parsing the rest. The tables are
// flat objects: the key stands there once as a quoted string followed by a colon (the same
// quoted text inside another string would have escaped quotes).
std::optional<QString> findText(const QByteArray &json, const QByteArray &quotedKey)
{
    const qsizetype n = json.size();
    auto skipBlanks = [&](qsizetype i) {
        while (i < n && (json[i] == ' ' || json[i] == '\n' || json[i] == '\r' || json[i] == '\t'))
            ++i;
        return i;
    };
    // In {"a":"b","b":"x"} the search for "b" first hits the value of "a", which is followed by a
    // comma, and goes on to the real key.
    for (qsizetype at = json.indexOf(quotedKey); at >= 0; at = json.indexOf(quotedKey, at + 1)) {
        qsizetype i = skipBlanks(at + quotedKey.size());
        if (i >= n || json[i] != ':')
            continue;  // a value that reads like the key
        i = skipBlanks(i + 1);
        if (i >= n || json[i] != '"')
            return std::nullopt;  // not a text: the table skips it too
        qsizetype end = i + 1;
        // Steps over a backslash together with the character after it, so in "a\"b" the scan
        // passes the escaped quote and stops at the last one. A backslash at the very end can
        // carry the index past n, hence the >= below.
        while (end < n && json[end] != '"')
            end += json[end] == '\\' ? 2 : 1;
        if (end >= n)
            return std::nullopt;
        // The brackets make the quoted text a JSON array, a form QJsonDocument accepts at top
        // level, and leave the decoding of escapes to Qt.
        const QJsonDocument text = QJsonDocument::fromJson('[' + json.mid(i, end - i + 1) + ']');
        if (!text.isArray() || !text.array().at(0).isString())
            return std::nullopt;
        return text.array().at(0).toString();
    }
    return std::nullopt;
}

// One printf conversion parsed from a pattern.
struct Spec {
    int position = 0;  // 1-based when written as "%2$d", else 0
    QByteArray flags;
    QByteArray width;
    QByteArray precision;  // including the dot
    QByteArray length;
    char conversion = 0;
};

// Parses the conversion starting after a '%' at pattern[i]; returns the index after it, or
// -1 when the text there is not a conversion we know.
qsizetype parseSpec(const QString &pattern, qsizetype i, Spec &spec)
{
    const qsizetype n = pattern.size();
    // Reading past the end gives a zero character, which matches no digit, flag or conversion, so
    // the scans below stop there without bounds checks of their own.
    auto at = [&](qsizetype k) -> char16_t { return k < n ? pattern.at(k).unicode() : u'\0'; };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };

    qsizetype k = i;
    // Positional index "N$".
    qsizetype d = k;
    // Digits count as a position only when a "$" follows. In "%2$d" they give position 2; in
    // "%02d" k stays where it was, and the same digits are read again as flag "0" and width 2.
    while (isDigit(at(d)))
        ++d;
    if (d > k && at(d) == u'$') {
        spec.position = pattern.mid(k, d - k).toInt();
        // Catches "%0$d" and also a number too large for int, for which toInt returns 0.
        if (spec.position <= 0)
            return -1;
        k = d + 1;
    }
    while (at(k) == u'-' || at(k) == u'+' || at(k) == u'0' || at(k) == u'#')
        spec.flags.append(char(at(k++)));
    while (isDigit(at(k)))
        spec.width.append(char(at(k++)));
    if (at(k) == u'.') {
        spec.precision.append('.');
        ++k;
        while (isDigit(at(k)))
            spec.precision.append(char(at(k++)));
    }
    // Length modifiers change nothing here: every integer is printed as 64-bit.
    while (at(k) == u'l' || at(k) == u'h' || at(k) == u'q' || at(k) == u'L' || at(k) == u'z'
           || at(k) == u't' || at(k) == u'j')
        spec.length.append(char(at(k++)));
    const char16_t c = at(k);
    switch (c) {
    case u'd': case u'i': case u'u': case u'x': case u'X': case u'o':
    case u'f': case u'F': case u'e': case u'E': case u'g': case u'G':
    case u'@': case u's': case u'c':
        spec.conversion = char(c);
        return k + 1;
    // The spec may be partly filled by now; the caller drops it and keeps the percent sign as
    // text.
    default:
        return -1;
    }
}

QString render(const Spec &spec, const QVariant &arg)
{
    // The length modifier is left out on purpose of the rebuilt conversion: the integer cases add
    // "ll" to match the 64-bit value they pass. "%05d" with 42 becomes "%05lld" and prints 00042.
    const QByteArray head = "%" + spec.flags + spec.width + spec.precision;
    switch (spec.conversion) {
    case 'd': case 'i': {
        bool ok = false;
        const qlonglong v = arg.toLongLong(&ok);
        // A string that is no number is shown as it is, while a string such as "12" converts and
        // is formatted as a number.
        if (!ok && arg.typeId() == QMetaType::QString)
            return arg.toString();
        return QString::asprintf((head + "lld").constData(), v);
    }
    case 'u': case 'x': case 'X': case 'o': {
        bool ok = false;
        const qulonglong v = arg.toULongLong(&ok);
        if (!ok && arg.typeId() == QMetaType::QString)
            return arg.toString();
        return QString::asprintf((head + "ll" + spec.conversion).constData(), v);
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
        bool ok = false;
        const double v = arg.toDouble(&ok);
        if (!ok && arg.typeId() == QMetaType::QString)
            return arg.toString();
        return QString::asprintf((head + spec.conversion).constData(), v);
    }
    case 'c': {
        // A string gives its first UTF-16 unit; anything else is taken as a character code.
        if (arg.typeId() == QMetaType::QString)
            return arg.toString().left(1);
        return QString(QChar(char16_t(arg.toUInt())));
    }
    default: {  // '@', 's'
        // Only the width and the "-" flag apply to text: "%-6@" with "abc" gives "abc" and three
        // blanks, and "%6@" puts the blanks in front. Longer text is not cut.
        QString text = arg.toString();
        const int width = spec.width.isEmpty() ? 0 : spec.width.toInt();
        if (text.size() < width)
            text = spec.flags.contains('-') ? text.leftJustified(width) : text.rightJustified(width);
        return text;
    }
    }
}

} // namespace

namespace AppLanguages {

const std::array<AppLanguage, 7> &all()
{
    static const std::array<AppLanguage, 7> languages = {
        AppLanguage::en, AppLanguage::fr, AppLanguage::es, AppLanguage::pt,
        AppLanguage::zhHans, AppLanguage::ja, AppLanguage::de};
    return languages;
}

QString toRaw(AppLanguage language) { return QString::fromLatin1(info(language).raw); }

std::optional<AppLanguage> fromRaw(const QString &raw)
{
    for (const LanguageInfo &entry : kLanguages) {
        if (raw == QLatin1String(entry.raw))
            return entry.language;
    }
    return std::nullopt;
}

QString displayName(AppLanguage language) { return QString::fromUtf8(info(language).displayName); }

QString localeIdentifier(AppLanguage language) { return QString::fromLatin1(info(language).locale); }

QLocale locale(AppLanguage language) { return QLocale(localeIdentifier(language)); }

} // namespace AppLanguages

// A default QSettings finds its store by the application's organization and application names, so
// these must be set before the first call of shared(). m_language is resolved from m_preference,
// which therefore has to be declared first.
L10n::L10n()
    : m_preference(QSettings().value(kPreferenceKey, kSystem).toString())
    , m_language(resolve(m_preference))
{
}

L10n &L10n::shared()
{
    // Lives for the whole run; never destroyed so late lookups during shut-down stay valid.
    static L10n *instance = new L10n();
    return *instance;
}

void L10n::setPreference(const QString &preference)
{
    QSettings().setValue(kPreferenceKey, preference);
    // Compared before the member is overwritten. The two changes are independent: going from "fr"
    // to "system" on a French system changes the preference but not the language.
    const bool preferenceChangedNow = preference != m_preference;
    m_preference = preference;
    const AppLanguage language = resolve(preference);
    const bool languageChangedNow = language != m_language;
    m_language = language;
    if (preferenceChangedNow)
        Q_EMIT preferenceChanged(m_preference);
    if (languageChangedNow) {
        Q_EMIT languageChanged(m_language);
        // Views that retitle on Qt's own event get it too: the application hands it to every
        // window, and each window to all its widgets, on the next turn of the event loop.
        if (QCoreApplication *application = QCoreApplication::instance()) {
            // sendEvent delivers at once and does not take ownership, so an event on the stack
            // will do.
            QEvent event(QEvent::LanguageChange);
            QCoreApplication::sendEvent(application, &event);
        }
    }
}

AppLanguage L10n::resolve(const QString &preference)
{
    if (preference != kSystem) {
        if (const auto language = AppLanguages::fromRaw(preference))
            return *language;
    }
    return detectLanguage();
}

QString L10n::text(const QString &key) const
{
    // English needs one lookup only, since the fallback table would be the same one.
    if (m_language == AppLanguage::en)
        return table(AppLanguage::en).value(key, key);
    return lookup(table(m_language), table(AppLanguage::en), key);
}

QString L10n::lookup(const Table &current, const Table &english, const QString &key)
{
    if (!current.isEmpty()) {
        const auto it = current.constFind(key);
        // An entry with an empty text counts as found and does not fall back to English.
        if (it != current.constEnd())
            return it.value();
    }
    const auto it = english.constFind(key);
    if (it != english.constEnd())
        return it.value();
    return key;
}

QString L10n::plural(const QString &key, qint64 count)
{
    // 0 and negative counts take ".other" in every language. The key has to exist with both
    // endings, or the extended key itself is shown.
    const QString extended = key + (count == 1 ? QStringLiteral(".one") : QStringLiteral(".other"));
    return format(shared().text(extended), {QVariant::fromValue<qlonglong>(count)});
}

AppLanguage L10n::detectLanguage() { return detectLanguage(QLocale::system().uiLanguages()); }

AppLanguage L10n::detectLanguage(const QStringList &preferredLanguages)
{
    static const std::pair<const char *, AppLanguage> prefixes[] = {
        {"fr", AppLanguage::fr}, {"es", AppLanguage::es},     {"pt", AppLanguage::pt},
        {"zh", AppLanguage::zhHans}, {"ja", AppLanguage::ja}, {"de", AppLanguage::de},
    };
    // The user's order decides, not the order of the prefixes: "it-IT", "de-CH", "fr-FR" gives
    // German, because Italian matches nothing and is passed over. English has to be tested inside
    // the loop, so that "en-GB" before "fr-FR" stays English.
    for (const QString &entry : preferredLanguages) {
        const QString lower = entry.toLower();
        for (const auto &[prefix, language] : prefixes) {
            if (lower.startsWith(QLatin1String(prefix)))
                return language;
        }
        if (lower.startsWith(QLatin1String("en")))
            return AppLanguage::en;
    }
    return AppLanguage::en;
}

const L10n::Table &L10n::table(AppLanguage language)
{
    // One flag per language lets threads load different tables at the same time, while threads
    // asking for the same one wait for it. Both array sizes must cover every enum value.
    static std::array<std::once_flag, 7> once;
    static std::array<Table, 7> tables;
    const auto index = static_cast<size_t>(language);
    std::call_once(once[index], [&] { tables[index] = loadTable(language); });
    return tables[index];
}

QStringList L10n::textsInEveryLanguage(const QString &key)
{
    static QMutex mutex;
    static QHash<QString, QStringList> found;
    // Held during the whole search, so two threads asking for the same key do not both scan the
    // tables. A key found nowhere is remembered too, as an empty list.
    const QMutexLocker lock(&mutex);
    if (const auto it = found.constFind(key); it != found.constEnd())
        return it.value();
    // Writing the key as a one-element array and cutting off the brackets leaves it quoted and
    // escaped as JSON: ["a.b"] becomes "a.b" with its quotes.
    const QByteArray quotedKey = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    QStringList texts;
    for (const AppLanguage language : AppLanguages::all()) {
        // An uncompressed table is read where it lies in the program's image.
        const QResource resource(tablePath(language));
        // fromRawData does not copy, so these bytes may be used only while the resource is there;
        // findText returns a string of its own.
        const QByteArray json = resource.compressionAlgorithm() == QResource::NoCompression
                                    ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                                              qsizetype(resource.size()))
                                    : resource.uncompressedData();
        if (const auto text = findText(json, quotedKey))
            texts.append(*text);
    }
    found.insert(key, texts);
    return texts;
}

namespace {

// Walks the conversions of a pattern: `literal` receives plain text, `conversion` each
// conversion with its argument index and its text in the pattern.
template <typename Literal, typename Conversion>
void walkPattern(const QString &pattern, Literal literal, Conversion conversion)
{
    // Advances only for conversions without a position: in "%2$@ %d" the first takes index 1 and
    // the second index 0.
    qsizetype next = 0;  // the argument a non-positional conversion takes
    const qsizetype n = pattern.size();
    qsizetype plainStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > plainStart)
            literal(QStringView(pattern).mid(plainStart, end - plainStart));
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (pattern.at(i) != QLatin1Char('%'))
            continue;
        if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('%')) {
            flush(i);
            literal(QStringView(u"%"));
            // Plain text resumes after both signs, so "100%%" yields "100" and then a single "%".
            plainStart = i + 2;
            ++i;
            continue;
        }
        Spec spec;
        const qsizetype end = parseSpec(pattern, i + 1, spec);
        // plainStart is left alone, so the sign goes out with the text around it at the next
        // flush.
        if (end < 0)
            continue;  // a lone percent sign stays as text
        flush(i);
        const qsizetype argIndex = spec.position > 0 ? spec.position - 1 : next++;
        conversion(spec, argIndex, QStringView(pattern).mid(i, end - i));
        plainStart = end;
        // The loop's own increment then lands on the first character after the conversion.
        i = end - 1;
    }
    flush(n);
}

} // namespace

QString L10n::format(const QString &pattern, const QVariantList &args)
{
    if (!pattern.contains(QLatin1Char('%')))
        return pattern;
    QString out;
    out.reserve(pattern.size() + 16);
    walkPattern(
        pattern, [&](QStringView text) { out.append(text); },
        [&](const Spec &spec, qsizetype argIndex, QStringView written) {
            // Argument text goes straight to the output and is not scanned again, so a "%d" inside
            // an argument stays as written. Arguments beyond the last placeholder are ignored.
            if (argIndex < args.size())
                out.append(render(spec, args.at(argIndex)));
            else
                out.append(written);
        });
    return out;
}

QStringList L10n::placeholders(const QString &pattern)
{
    QStringList result;
    walkPattern(
        pattern, [](QStringView) {},
        [&](const Spec &spec, qsizetype argIndex, QStringView) {
            // Precision and length are kept, so "%@ of %.1f" gives "1$@" and "2$.1f", and "%ld"
            // differs from "%d".
            result.append(QStringLiteral("%1$%2%3")
                              .arg(argIndex + 1)
                              .arg(QString::fromLatin1(spec.precision + spec.length))
                              .arg(QLatin1Char(spec.conversion)));
        });
    return result;
}

} // namespace kavrit
