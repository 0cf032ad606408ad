/*
 * Finds model slugs in the raw bytes of CLI files, puts them in order and turns them into names
 * for display. The scanners search for a fixed marker, cut out a candidate and keep it only if a
 * strict pattern accepts it. They gather into hashed containers without a stable order, so their
 * results go through newestFirst, which sorts with goesBefore. The naming functions work on the
 * slug text alone, and resolve uses the same ordering to choose among installed slugs.
 */
#include "core/chat/InstalledModels.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace kavrit {
namespace InstalledModels {
namespace {

const QSet<QString> &quickTokens()
{
    static const QSet<QString> set = {"mini", "flash", "haiku", "lite", "nano", "air"};
    return set;
}

const QSet<QString> &deepTokens()
{
    static const QSet<QString> set = {"fable", "opus", "sol", "pro", "max", "high"};
    return set;
}

// Lower-cases and splits at anything that isn't a letter or digit, so the tier words match whole
// tokens: "pro" isn't found in "prompt".
QStringList tokens(const QString &identifier)
{
    QStringList out;
    QString current;
    for (QChar c : identifier.toLower()) {
        if (c.isLetterOrNumber()) {
            current += c;
        } else if (!current.isEmpty()) {
            out.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

// Lower sorts first. Quick words are tested before deep ones, so a slug holding both "pro" and
// "mini" is quick.
int tier(const QString &slug)
{
    const QStringList t = tokens(slug);
    const auto any = [&](const QSet<QString> &set) {
        return std::any_of(t.begin(), t.end(), [&](const QString &x) { return set.contains(x); });
    };
    if (any(quickTokens()))
        return 2;
    if (any(deepTokens()))
        return 0;
    return 1;
}

// Drops trailing zeros so that 4 and 4.0 are equal; otherwise the longer list would count as the
// higher version.
std::vector<int> normalised(std::vector<int> v)
{
    while (!v.empty() && v.back() == 0)
        v.pop_back();
    return v;
}

// One word, then numbers of one or two digits: "claude-opus-4-1" passes, while a slug ending in an
// eight-digit date doesn't.
const QRegularExpression &claudePattern()
{
    static const QRegularExpression re(QStringLiteral("^claude-[a-z]+(-[0-9]{1,2})+$"));
    return re;
}

// A word must follow the version, so "gemini-2.5-pro" passes and "gemini-2.5" doesn't.
const QRegularExpression &geminiPattern()
{
    static const QRegularExpression re(QStringLiteral("^gemini-[0-9]+(\\.[0-9]+)?-[a-z]+(-[a-z]+)*$"));
    return re;
}

bool slugByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

const char *findBytes(const char *from, const char *end, const char *needle, size_t length)
{
    // An empty view, whose data pointer may be null, returns here before memmem is called.
    if (end - from < static_cast<std::ptrdiff_t>(length))
        return nullptr;
    return static_cast<const char *>(memmem(from, static_cast<size_t>(end - from), needle, length));
}

// Literals of `...MODEL = "..."` in the bytes, kept when they look like a Gemini slug.
void collectGemini(QByteArrayView contents, QSet<QString> &into)
{
    // Matched anywhere in the slug, not as whole words.
    static const char *const excluded[] = {"embedding", "computer", "image", "live", "customtools", "tts", "base", "audio"};
    const char *p = contents.data();
    const char *end = p + contents.size();
    while (const char *hit = findBytes(p, end, "MODEL", 5)) {
        // Moving on before any check means that each "continue" below makes progress.
        p = hit + 5;
        const char *c = p;
        while (c < end && *c == ' ')
            ++c;
        // The name must end in MODEL: in "MODEL_ID = ..." the underscore stops the match.
        if (c >= end || *c != '=')
            continue;
        ++c;
        while (c < end && *c == ' ')
            ++c;
        // This also turns away comparisons, since the second "=" of "==" isn't a quote.
        if (c >= end || (*c != '"' && *c != '\''))
            continue;
        const char quote = *c++;
        const char *close = nullptr;
        // The closing quote must lie within 80 bytes, so a stray quote doesn't pull in a long
        // stretch of the file.
        for (const char *q = c; q < end && q - c <= 80; ++q) {
            if (*q == quote) {
                close = q;
                break;
            }
        }
        if (!close)
            continue;
        const QString literal = QString::fromUtf8(c, close - c);
        if (!geminiPattern().match(literal).hasMatch())
            continue;
        if (std::any_of(std::begin(excluded), std::end(excluded), [&](const char *w) { return literal.contains(QLatin1String(w)); }))
            continue;
        into.insert(literal);
    }
}

} // namespace

QJsonObject toJson(const Fingerprint &f)
{
    return {{QStringLiteral("path"), f.path}, {QStringLiteral("size"), f.size}, {QStringLiteral("modified"), f.modified}};
}

std::optional<Fingerprint> fingerprintFromJson(const QJsonValue &json)
{
    const QJsonObject o = json.toObject();
    // A value that isn't an object becomes an empty one and fails here, as does a missing or
    // wrongly typed field.
    if (!o.value(QLatin1String("path")).isString() || !o.value(QLatin1String("size")).isDouble()
        || !o.value(QLatin1String("modified")).isDouble())
        return std::nullopt;
    return Fingerprint{o.value(QLatin1String("path")).toString(), o.value(QLatin1String("size")).toInteger(),
                       o.value(QLatin1String("modified")).toDouble()};
}

// Identifies a file's state by path, size and modification time without reading it. The path is
// kept as given, so two paths to one file give unequal fingerprints.
std::optional<Fingerprint> fingerprint(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return Fingerprint{path, info.size(), static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0};
}

QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty when the file doesn't exist; the given path is then kept.
    return canonical.isEmpty() ? path : canonical;
}

// Counts each distinct token, then filters by count and pattern. The count is for the exact token:
// "claude-opus-4" inside "claude-opus-4-1" adds nothing to the shorter one.
QStringList claudeSlugs(QByteArrayView contents, int minimumOccurrences)
{
    QHash<QByteArray, int> counts;
    const char *p = contents.data();
    const char *end = p + contents.size();
    while (const char *hit = findBytes(p, end, "claude-", 7)) {
        const char *c = hit + 7;
        // At most 48 bytes are read after the prefix, which bounds the key size on long runs of
        // slug characters.
        const char *limit = std::min(end, c + 48);
        while (c < limit && slugByte(*c))
            ++c;
        counts[QByteArray(hit, c - hit)] += 1;
        p = c;
    }
    QStringList out;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() < minimumOccurrences)
            continue;
        const QString token = QString::fromUtf8(it.key());
        if (token.startsWith(QLatin1String("claude-mythos-")) || !claudePattern().match(token).hasMatch())
            continue;
        out.append(token);
    }
    return newestFirst(out);
}

QStringList geminiSlugs(QByteArrayView contents)
{
    QSet<QString> found;
    collectGemini(contents, found);
    return newestFirst(QStringList(found.begin(), found.end()));
}

// Reads the folder's own files, not its subfolders. A missing folder gives an empty list, and a
// file that can't be opened is skipped.
QStringList geminiSlugs(const QString &bundleFolder)
{
    QDir dir(bundleFolder);
    if (!dir.exists())
        return {};
    QSet<QString> found;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : entries) {
        if (info.suffix() != QLatin1String("js"))
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const qint64 size = file.size();
        // Mapping avoids copying a large bundle into memory. Empty files and failed mappings go
        // through readAll instead.
        if (uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
            collectGemini(QByteArrayView(reinterpret_cast<const char *>(mapped), size), found);
            // Unmapping is fine here because the set holds its own strings, not views into the
            // file.
            file.unmap(mapped);
        } else {
            collectGemini(file.readAll(), found);
        }
    }
    return newestFirst(QStringList(found.begin(), found.end()));
}

// Collects the numeric pieces up to 999, which leaves dates out: "claude-opus-4-1-20250805" gives
// {4, 1}. Mixed pieces such as "4o" don't convert and are ignored.
std::vector<int> version(const QString &slug)
{
    std::vector<int> out;
    static const QRegularExpression separators(QStringLiteral("[-.]"));
    for (const QString &piece : slug.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong n = piece.toLongLong(&ok);
        if (ok && n >= 0 && n <= 999)
            out.push_back(static_cast<int>(n));
    }
    return out;
}

bool goesBefore(const QString &a, const QString &b)
{
    const std::vector<int> va = normalised(version(a));
    const std::vector<int> vb = normalised(version(b));
    // The operands are swapped to put higher versions first: {4, 1} goes before {4}.
    if (va != vb)
        return std::lexicographical_compare(vb.begin(), vb.end(), va.begin(), va.end());
    // The tier decides only between equal versions, so a newer quick model still goes before an
    // older deep one.
    const int ta = tier(a);
    const int tb = tier(b);
    if (ta != tb)
        return ta < tb;
    return a < b;
}

QStringList newestFirst(QStringList slugs)
{
    std::sort(slugs.begin(), slugs.end(), goesBefore);
    return slugs;
}

// The slug without its numbers: "claude-opus-4-1" gives "claude-opus" and "gemini-2.5-pro" gives
// "gemini-pro".
QString family(const QString &slug)
{
    static const QRegularExpression separators(QStringLiteral("[-.]"));
    QStringList kept;
    for (const QString &piece : slug.split(separators, Qt::SkipEmptyParts)) {
        const bool numeric = !piece.isEmpty() && std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.isDigit(); });
        if (!numeric)
            kept.append(piece);
    }
    return kept.join(u'-');
}

QStringList trimmed(const QStringList &slugs, int perFamily)
{
    if (perFamily <= 0)
        return {};
    QHash<QString, int> counts;
    QStringList out;
    // Sorting first makes the ones kept the newest of their family. With perFamily 1,
    // "claude-opus-4-1" stays and "claude-opus-4" goes.
    for (const QString &slug : newestFirst(slugs)) {
        if (++counts[family(slug)] <= perFamily)
            out.append(slug);
    }
    return out;
}

} // namespace InstalledModels

namespace ModelName {
namespace {

const QLatin1StringView oneM("[1m]");

// Joins neighbouring numbers with dots and the rest with spaces: "opus-4-1-20250805" becomes "opus
// 4.1". A number of eight digits is taken for a date and dropped.
QString shortened(const QString &rest)
{
    QStringList words;
    QStringList numbers;
    const auto flush = [&] {
        if (!numbers.isEmpty())
            words.append(numbers.join(u'.'));
        numbers.clear();
    };
    for (const QString &piece : rest.split(u'-', Qt::SkipEmptyParts)) {
        const bool numeric = std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.isDigit(); });
        if (numeric) {
            if (piece.size() != 8)
                numbers.append(piece);
            continue;
        }
        flush();
        words.append(piece);
    }
    flush();
    return words.join(u' ');
}

} // namespace

// Turns a bare alias into the newest installed slug and carries the "[1m]" suffix over: "opus[1m]"
// becomes "claude-opus-4-1[1m]" if that is the newest. Names with digits or hyphens, and aliases
// without a match, come back unchanged.
QString resolve(const QString &name, const QStringList &installed)
{
    QString word = name;
    const bool suffix = word.endsWith(oneM);
    if (suffix)
        word.chop(oneM.size());
    word = word.toLower();
    static const QRegularExpression alias(QStringLiteral("^[a-z]+$"));
    if (!alias.match(word).hasMatch())
        return name;
    // The final hyphen makes the alias match a whole word of the slug, not the start of a longer
    // one.
    const QString prefix = QStringLiteral("claude-") + word + u'-';
    QStringList matching;
    for (const QString &slug : installed)
        if (slug.startsWith(prefix))
            matching.append(slug);
    if (matching.isEmpty())
        return name;
    return InstalledModels::newestFirst(matching).front() + (suffix ? QString(oneM) : QString());
}

QString shortLabel(const QString &identifier)
{
    if (!identifier.startsWith(QLatin1String("claude-")))
        return identifier;
    QString rest = identifier;
    const bool suffix = rest.endsWith(oneM);
    if (suffix)
        rest.chop(oneM.size());
    // 7 is the length of "claude-".
    return shortened(rest.mid(7)) + (suffix ? QString(oneM) : QString());
}

QString display(const QString &identifier)
{
    QString text = identifier;
    const bool suffix = text.endsWith(oneM);
    if (suffix)
        text.chop(oneM.size());
    // The shortened text has spaces instead of hyphens, so the split below sees it as one piece
    // and capitalises its first letter: "opus 4.1" becomes "Opus 4.1".
    if (text.startsWith(QLatin1String("claude-")))
        text = shortened(text.mid(7));
    if (suffix)
        text += oneM;
    QStringList words;
    for (const QString &piece : text.split(u'-', Qt::SkipEmptyParts)) {
        const QString lower = piece.toLower();
        if (lower == QLatin1String("gpt"))
            words.append(QStringLiteral("GPT"));
        else if (lower == QLatin1String("api"))
            words.append(QStringLiteral("API"));
        else if (lower == QLatin1String("oauth"))
            words.append(QStringLiteral("OAuth"));
        else if (piece.at(0).isDigit())
            words.append(piece);
        else
            words.append(piece.at(0).toUpper() + piece.mid(1));
    }
    // Puts the hyphen back between GPT and its version: "gpt-5-mini" is split into GPT, 5, Mini
    // and ends as "GPT-5 Mini".
    if (words.size() >= 2 && words.at(0) == QLatin1String("GPT") && !words.at(1).isEmpty() && words.at(1).at(0).isDigit()) {
        words[1] = QStringLiteral("GPT-") + words.at(1);
        words.removeFirst();
    }
    return words.join(u' ');
}

} // namespace ModelName
} // namespace kavrit
