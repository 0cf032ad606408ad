#pragma once

#include "core/chat/InstalledModels.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit::ModelLists {

// Lists of model ids per agent kind, keyed by the kind's raw value ("claude", "codex", ...).
using Table = QHash<QString, QStringList>;

inline constexpr qint64 catalogMaxAgeSeconds = 86400;
inline constexpr int catalogListLength = 8;
inline constexpr int claudeScanThreshold = 3;  // occurrences of a slug in the binary
inline constexpr int installedPerFamily = 2;

// "installed-models.json": tool name -> the fingerprint and the models found in that file.
struct InstalledEntry {
    InstalledModels::Fingerprint fingerprint;
    QStringList models;
    bool operator==(const InstalledEntry &) const = default;
};
QByteArray encodeInstalled(const QHash<QString, InstalledEntry> &entries);
std::optional<QHash<QString, InstalledEntry>> decodeInstalled(const QByteArray &bytes);

// "models.json": the downloaded catalogue table, its time and the context windows.
struct CachedCatalog {
    Table models;
    QDateTime fetchedAt;
    std::optional<QHash<QString, qint64>> limits;
    bool operator==(const CachedCatalog &) const = default;
};
QByteArray encodeCatalog(const CachedCatalog &catalog);
std::optional<CachedCatalog> decodeCatalog(const QByteArray &bytes);

// Stale when never fetched, 24 hours old or older, or stamped in the future (a clock that
// went back must not keep an old list for good).
bool catalogIsStale(const std::optional<QDateTime> &fetchedAt, const QDateTime &now);

// The dated "claude-" ids of a provider in the public catalogue, newest release first.
QStringList catalogModels(const QJsonObject &catalog, const QString &provider, int limit);
// Model id -> context window, "anthropic" first, then "openai" (which wins on a clash).
QHash<QString, qint64> catalogContextLimits(const QJsonObject &catalog);
// The table a download yields: {"claude": ...}, empty lists dropped.
Table catalogTable(const QJsonObject &catalog);

QStringList fallbackModels(const QString &kind);

// Best source first: the Codex CLI's own cache (codex only), the installed tool's list
// trimmed per family, the catalogue, the built-in fallback.
QStringList modelsFor(const QString &kind, const QStringList &codexCached, const Table &installed, const Table &catalog);

// A Claude family alias ("opus", "sonnet[1m]") becomes the newest installed or catalogued id.
QString resolvedModel(const QString &name, const QString &kind, const Table &installed, const Table &catalog);


} // namespace kavrit::ModelLists
