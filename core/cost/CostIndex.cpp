#include "core/cost/CostIndex.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace kavrit::CostIndex {

QString bucketKey(qint64 day, QStringView model)
{
    QString key = QString::number(day);
    key.reserve(key.size() + 1 + model.size());
    key.append(u'|').append(model);
    return key;
}

std::optional<Bucket> parseBucketKey(QStringView key)
{
    const qsizetype bar = key.indexOf(u'|');
    if (bar <= 0 || bar + 1 >= key.size())
        return std::nullopt;
    const QStringView day = key.first(bar);
    bool ok = false;
    const qint64 number = day.toLongLong(&ok);
    // Digits only (an optional minus for days before 1970): no blanks, no plus, no fraction.
    const bool plain = std::all_of(day.begin(), day.end(), [](QChar c) { return c.isDigit() || c == u'-'; });
    if (!ok || !plain)
        return std::nullopt;
    return Bucket{number, key.mid(bar + 1).toString()};
}

namespace {

std::optional<std::optional<QString>> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::optional<QString>{};
    if (!v.isString())
        return std::nullopt;
    return std::optional<QString>{v.toString()};
}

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

} // namespace

QJsonObject toJson(const FileUsage &usage)
{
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
    if (!kind.isString() || !buckets)
        return std::nullopt;
    out.kind = kind.toString();
    out.buckets = *buckets;
    const auto cwd = optionalText(o, "cwd");
    const auto lastMessageID = optionalText(o, "lastMessageID");
    const auto lastModel = optionalText(o, "lastModel");
    if (!cwd || !lastMessageID || !lastModel)
        return std::nullopt;
    out.cwd = *cwd;
    out.lastMessageID = *lastMessageID;
    out.lastModel = *lastModel;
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
    if (bytes < 0 || bytes != std::floor(bytes) || bytes > 1.8e19)
        return std::nullopt;
    return IndexEntry{mtime.toDouble(), quint64(size.toInteger(qint64(bytes))), *stats};
}

QByteArray encodeIndex(const Index &index)
{
    QJsonObject o;
    for (auto it = index.begin(); it != index.end(); ++it)
        o.insert(it.key(), toJson(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Index> decodeIndex(const QByteArray &bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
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
    if (!table.isObject() || !fetchedAt.isDouble())
        return std::nullopt;
    CachedPricing out;
    const QJsonObject models = table.toObject();
    for (auto it = models.begin(); it != models.end(); ++it) {
        const auto price = modelPricingFromJson(it.value());
        if (!price)
            return std::nullopt;
        out.table.insert(it.key(), *price);
    }
    out.fetchedAt = SessionHistory::dateFromReference(fetchedAt.toDouble());
    return out;
}

} // namespace kavrit::CostIndex
