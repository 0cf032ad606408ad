#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavrit {

// The model identifiers an installed agent CLI knows, found by scanning its own files.
namespace InstalledModels {

struct Fingerprint {
    QString path;
    qint64 size = 0;
    double modified = 0;   // seconds since 1970
    bool operator==(const Fingerprint &) const = default;
};

QJsonObject toJson(const Fingerprint &fingerprint);
std::optional<Fingerprint> fingerprintFromJson(const QJsonValue &json);

std::optional<Fingerprint> fingerprint(const QString &path);
QString resolved(const QString &path);

// Slugs such as claude-opus-4-1 that occur at least `minimumOccurrences` times, newest first.
QStringList claudeSlugs(QByteArrayView contents, int minimumOccurrences);
// Slugs assigned to a "...MODEL = '...'" constant in the .js files of a folder, newest first.
QStringList geminiSlugs(const QString &bundleFolder);
QStringList geminiSlugs(QByteArrayView contents);

std::vector<int> version(const QString &slug);
// True when a goes before b: higher version, then deep before plain before quick tier, then
// text order. A strict weak order: versions are compared without trailing zeros.
bool goesBefore(const QString &a, const QString &b);
QStringList newestFirst(QStringList slugs);
QString family(const QString &slug);
QStringList trimmed(const QStringList &slugs, int perFamily);

} // namespace InstalledModels

namespace ModelName {

QString resolve(const QString &name, const QStringList &installed);
QString shortLabel(const QString &identifier);
QString display(const QString &identifier);

} // namespace ModelName

} // namespace kavrit
