/*
 * Writes the token records of the transcripts and the cached price table as compact JSON and reads
 * them back, builds and splits the keys the token buckets are filed under, and works out which
 * transcripts must give up or take back messages they share. Decoding is all or nothing: a nested
 * reader answers none at the first bad value, and that none travels up until decodeIndex or
 * decodePricing answers none as well. Optional fields are gentler, as a missing or null one reads
 * as absent. No state is kept between calls, and sharesToRescan only reports on an index, leaving
 * the scanning to its caller.
 */
#include "core/cost/CostIndex.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kavrit::CostIndex {

FileUsage freshUsage(const QString &kind, const std::optional<QString> &cwd)
{
    // Apart from cwd the optional fields stay unset, which readers can tell from a field that was
    // recorded but is empty.
    FileUsage usage;
    usage.kind = kind;
    usage.cwd = cwd;
    return usage;
}

QString bucketKey(qint64 day, QStringView model)
{
    QString key = QString::number(day);
    // Room for the bar and the model is made once, so the appends need not grow the string again.
    key.reserve(key.size() + 1 + model.size());
    key.append(u'|').append(model);
    return key;
}

std::optional<Bucket> parseBucketKey(QStringView key)
{
    const qsizetype bar = key.indexOf(u'|');
    // Rejects a key with no bar (-1), with nothing before it (0) and with nothing behind it: "|x"
    // and "5|" both fail.
    if (bar <= 0 || bar + 1 >= key.size())
        return std::nullopt;
    const QStringView day = key.first(bar);
    bool ok = false;
    const qint64 number = day.toLongLong(&ok);
    // Digits only (an optional minus for days before 1970): no blanks, no plus, no fraction.
    const bool plain = std::all_of(day.begin(), day.end(), [](QChar c) { return c.isDigit() || c == u'-'; });
    if (!ok || !plain)
        return std::nullopt;
    // As the split is at the first bar, later bars stay in the model: "5|a|b" gives day 5 and
    // model "a|b".
    return Bucket{number, key.mid(bar + 1).toString()};
}

namespace {

// Two layers of optional keep two answers apart: an empty outer one means the value has the wrong
// type and the record is bad, an empty inner one means the field is simply absent.
std::optional<std::optional<QString>> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::optional<QString>{};
    if (!v.isString())
        return std::nullopt;
    return std::optional<QString>{v.toString()};
}

// Serves both the ordered buckets and the hashed Gemini credits. A missing value is not an object
// either, so a caller for whom the map is optional must test for that before calling.
template <typename Map>
std::optional<Map> usageMap(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    Map out;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto usage = tokenUsageFromJson(it.value());
        if (!usage)
            return std::nullopt;
        out.insert(it.key(), *usage);
    }
    return out;
}

template <typename Map>
QJsonObject usageMapJson(const Map &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), toJson(it.value()));
    return o;
}

// Sixteen hex digits each, in ascending order so an unchanged set writes the same text.
QJsonArray keysJson(const QSet<quint64> &keys)
{
    std::vector<quint64> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    QJsonArray out;
    // Keys go out as text because a JSON number read as a double is exact only up to 2^53, while a
    // key uses all 64 bits. Padding gives them one width, so 255 becomes "00000000000000ff".
    for (const quint64 key : sorted)
        out.append(QString::number(key, 16).rightJustified(16, u'0'));
    return out;
}

std::optional<QSet<quint64>> keysFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QSet<quint64> out;
    out.reserve(array.size());
    for (const QJsonValue &item : array) {
        const QString text = item.toString();
        bool ok = false;
        const quint64 key = text.toULongLong(&ok, 16);
        // The width is part of the format: "ff" is valid hex but is refused, because keysJson pads
        // what it writes to sixteen digits.
        if (!item.isString() || text.size() != 16 || !ok)
            return std::nullopt;
        out.insert(key);
    }
    return out;
}

// A missing or null key reads as absent; anything but a valid set spoils the file.
bool readKeys(const QJsonObject &o, const char *name, std::optional<QSet<quint64>> &into)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return true;
    // From here the key is present, so an unset result can only mean bad data. An empty array
    // still gives a set, an empty one, and passes.
    into = keysFromJson(v);
    return into.has_value();
}

} // namespace

QJsonObject toJson(const FileUsage &usage)
{
    // Kind and buckets are written even when empty, since the reader insists on both. The other
    // fields appear only when set, so absent and empty survive the round trip as different states.
    QJsonObject o{{QLatin1String("kind"), usage.kind}, {QLatin1String("buckets"), usageMapJson(usage.buckets)}};
    if (usage.cwd)
        o.insert(QLatin1String("cwd"), *usage.cwd);
    if (usage.lastMessageID)
        o.insert(QLatin1String("lastMessageID"), *usage.lastMessageID);
    if (usage.codexTotal)
        o.insert(QLatin1String("codexTotal"), toJson(*usage.codexTotal));
    if (usage.geminiCredited)
        o.insert(QLatin1String("geminiCredited"), usageMapJson(*usage.geminiCredited));
    if (usage.lastModel)
        o.insert(QLatin1String("lastModel"), *usage.lastModel);
    if (usage.title)
        o.insert(QLatin1String("title"), SessionHistory::toJson(*usage.title));
    if (usage.messageKeys)
        o.insert(QLatin1String("messageKeys"), keysJson(*usage.messageKeys));
    if (usage.sharedKeys)
        o.insert(QLatin1String("sharedKeys"), keysJson(*usage.sharedKeys));
    if (usage.startedAt)
        o.insert(QLatin1String("startedAt"), *usage.startedAt);
    return o;
}

std::optional<FileUsage> fileUsageFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    FileUsage out;
    const QJsonValue kind = o.value(QLatin1String("kind"));
    const auto buckets = usageMap<QMap<QString, TokenUsage>>(o.value(QLatin1String("buckets")));
    // The kind only has to be a string here; its value is not compared with the known agents.
    if (!kind.isString() || !buckets)
        return std::nullopt;
    out.kind = kind.toString();
    out.buckets = *buckets;
    const auto cwd = optionalText(o, "cwd");
    const auto lastMessageID = optionalText(o, "lastMessageID");
    const auto lastModel = optionalText(o, "lastModel");
    // This tests the outer layer only: a field that is absent passes and is stored below as unset.
    if (!cwd || !lastMessageID || !lastModel)
        return std::nullopt;
    out.cwd = *cwd;
    out.lastMessageID = *lastMessageID;
    out.lastModel = *lastModel;
    // Missing and null are sorted out first, because tokenUsageFromJson answers none for a bad
    // value and that must not be mistaken for a file with no total yet.
    if (const QJsonValue v = o.value(QLatin1String("codexTotal")); !v.isUndefined() && !v.isNull()) {
        out.codexTotal = tokenUsageFromJson(v);
        if (!out.codexTotal)
            return std::nullopt;
    }
    if (const QJsonValue v = o.value(QLatin1String("geminiCredited")); !v.isUndefined() && !v.isNull()) {
        out.geminiCredited = usageMap<QHash<QString, TokenUsage>>(v);
        if (!out.geminiCredited)
            return std::nullopt;
    }
    if (const QJsonValue v = o.value(QLatin1String("title")); !v.isUndefined() && !v.isNull()) {
        out.title = SessionHistory::titleScanFromJson(v);
        if (!out.title)
            return std::nullopt;
    }
    // Absent sets leave the fields unset, and sharesToRescan then treats them as holding no keys.
    if (!readKeys(o, "messageKeys", out.messageKeys) || !readKeys(o, "sharedKeys", out.sharedKeys))
        return std::nullopt;
    if (const QJsonValue v = o.value(QLatin1String("startedAt")); !v.isUndefined() && !v.isNull()) {
        if (!v.isDouble())
            return std::nullopt;
        out.startedAt = v.toDouble();
    }
    return out;
}

QJsonObject toJson(const IndexEntry &entry)
{
    return {{QLatin1String("mtime"), entry.mtime},
            {QLatin1String("size"), qint64(entry.size)},
            {QLatin1String("stats"), toJson(entry.stats)}};
}

std::optional<IndexEntry> indexEntryFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue mtime = o.value(QLatin1String("mtime"));
    const QJsonValue size = o.value(QLatin1String("size"));
    const auto stats = fileUsageFromJson(o.value(QLatin1String("stats")));
    if (!mtime.isDouble() || !size.isDouble() || !stats)
        return std::nullopt;
    const double bytes = size.toDouble();
    // The size is a byte position from which a later scan goes on, so it must be whole and not
    // negative: 12.5 or -1 spoils the entry.
    if (bytes < 0 || bytes != std::floor(bytes) || bytes > 1.8e19)
        return std::nullopt;
    return IndexEntry{mtime.toDouble(), quint64(size.toInteger(qint64(bytes))), *stats};
}

namespace {

// The keys seen so far: open addressing, as a first scan holds every message of the profile and
// this runs on the scan's thread after all the jobs.
class KeySet {
public:
    explicit KeySet(qsizetype count)
    {
        // The table is a power of two, so the mask can stand in for a modulo, and at least twice
        // the count, so it is never more than half full. For 100 keys it doubles from 16 to 256,
        // as 128 is still below 200. It does not grow later: the count must cover every key to be
        // inserted, or a probe could run without end.
        size_t size = 16;
        while (size < size_t(count) * 2)
            size *= 2;
        m_slots.assign(size, 0);
        m_mask = size - 1;
    }
    // False when the key was in already.
    bool insert(quint64 key)
    {
        // Zero marks an empty slot, so the key 0 cannot live in the table and has a flag of its
        // own. The exchange returns the old flag, which makes the first insert true and later ones
        // false.
        if (key == 0)
            return !std::exchange(m_zero, true);
        // The multiplication spreads the key's bits before some are picked as the start slot. A
        // taken slot sends the probe to the next one, wrapping at the end, until it meets the key
        // or a gap.
        for (size_t at = size_t((key * 0x9e3779b97f4a7c15ull) >> 17) & m_mask;; at = (at + 1) & m_mask) {
            if (m_slots[at] == key)
                return false;
            if (m_slots[at] == 0) {
                m_slots[at] = key;
                return true;
            }
        }
    }

private:
    std::vector<quint64> m_slots;
    size_t m_mask = 0;
    bool m_zero = false;
};

} // namespace

QHash<QString, QSet<quint64>> sharesToRescan(const Index &index)
{
    // Points into the index instead of copying sets, so the index must stay unchanged while the
    // holders are in use.
    struct Holder {
        const QString *path;
        const FileUsage *usage;
        double startedAt;
    };
    std::vector<Holder> holders;
    qsizetype keyCount = 0;
    for (auto it = index.begin(); it != index.end(); ++it) {
        const FileUsage &usage = it->stats;
        const qsizetype keys = (usage.messageKeys ? usage.messageKeys->size() : 0)
            + (usage.sharedKeys ? usage.sharedKeys->size() : 0);
        // Files without keys can neither claim a message nor have to leave one.
        if (keys == 0)
            continue;
        keyCount += keys;
        // A file with no known start sorts behind those with one, so it claims a shared message
        // only when no dated file holds it.
        holders.push_back({&it.key(), &usage, usage.startedAt.value_or(std::numeric_limits<double>::infinity())});
    }
    std::sort(holders.begin(), holders.end(), [](const Holder &a, const Holder &b) {
        return a.startedAt != b.startedAt ? a.startedAt < b.startedAt : *a.path < *b.path;
    });
    // In that order each key belongs to the first file that holds it: a key seen before is one
    // to leave. A file's own two sets never share a key.
    KeySet seen(keyCount);
    QHash<QString, QSet<quint64>> out;
    for (const Holder &holder : holders) {
        const FileUsage &usage = *holder.usage;
        QSet<quint64> left;
        // Both sets are offered, because a file that leaves a message still holds it and must
        // claim it once no older holder remains in the index.
        for (const auto *keys : {&usage.messageKeys, &usage.sharedKeys})
            if (*keys)
                for (const quint64 key : **keys)
                    if (!seen.insert(key))
                        left.insert(key);
        // Say A starts first with keys 1 and 2, and B counted 2 and 3. B must leave 2 but has no
        // shared keys, so it is listed with {2}. Once B is scanned with that set, left equals its
        // shared keys and it is not listed again. If A then vanishes, B claims 2 itself and is
        // listed with an empty set, which means it should count everything it holds.
        if (left != usage.sharedKeys.value_or(QSet<quint64>{}))
            out.insert(*holder.path, std::move(left));
    }
    return out;
}

QByteArray encodeIndex(const Index &index)
{
    // The hash has no fixed order, but QJsonObject keeps its keys sorted, so equal indexes give
    // equal bytes.
    QJsonObject o;
    for (auto it = index.begin(); it != index.end(); ++it)
        o.insert(it.key(), toJson(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Index> decodeIndex(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Empty, cut off or malformed bytes parse to a null document and end here, whereas "{}" is a
    // valid index with no entries.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    Index out;
    out.reserve(o.size());
    for (auto it = o.begin(); it != o.end(); ++it) {
        auto entry = indexEntryFromJson(it.value());
        if (!entry)
            return std::nullopt;
        out.insert(it.key(), std::move(*entry));
    }
    return out;
}

QByteArray encodePricing(const CachedPricing &pricing)
{
    QJsonObject table;
    for (auto it = pricing.table.begin(); it != pricing.table.end(); ++it)
        table.insert(it.key(), toJson(it.value()));
    // The time is stored as a plain number, which decodePricing turns back with the matching
    // dateFromReference; the two must keep to the same epoch.
    const QJsonObject o{{QLatin1String("table"), table},
                        {QLatin1String("fetchedAt"), SessionHistory::referenceSeconds(pricing.fetchedAt)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<CachedPricing> decodePricing(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const QJsonValue table = o.value(QLatin1String("table"));
    const QJsonValue fetchedAt = o.value(QLatin1String("fetchedAt"));
    // Without a fetch time the age of the prices would be unknown, so the table alone is not
    // accepted.
    if (!table.isObject() || !fetchedAt.isDouble())
        return std::nullopt;
    CachedPricing out;
    const QJsonObject models = table.toObject();
    for (auto it = models.begin(); it != models.end(); ++it) {
        const auto price = modelPricingFromJson(it.value());
        // One unreadable price drops the whole table, so a caller never works with a partly loaded
        // one.
        if (!price)
            return std::nullopt;
        out.table.insert(it.key(), *price);
    }
    out.fetchedAt = SessionHistory::dateFromReference(fetchedAt.toDouble());
    return out;
}

} // namespace kavrit::CostIndex
