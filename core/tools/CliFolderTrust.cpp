/*
 * Decides whether Codex or Gemini already trusts a folder, and builds the configuration text that
 * would make it trusted. Input arrives as text or bytes and results are returned, so loading and
 * saving is left to the caller. The Codex half hands its TOML lookups and edits to CodexConfig;
 * the Gemini half parses JSON itself. There one rule parser serves both the question and the edit,
 * so a rule file it rejects is neither matched against nor rewritten.
 */
#include "core/tools/CliFolderTrust.h"

#include "core/settings/CodexConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavrit {

namespace CodexFolderTrust {

bool trusts(const QString &config, const QStringList &folders)
{
    for (const QString &folder : folders) {
        const auto level = CodexConfig::tableValue(config, {QStringLiteral("projects"), folder}, QStringLiteral("trust_level"));
        if (level == QStringLiteral("trusted"))
            return true;
        // The folder's own entry decides; its checkout's is asked only when it has none.
        if (level)
            return false;
    }
    return false;
}

std::optional<QString> withTrusted(const QString &config, const QString &folder)
{
    return CodexConfig::withTableValue(config, {QStringLiteral("projects"), folder}, QStringLiteral("trust_level"),
                                       QStringLiteral("trusted"));
}

} // namespace CodexFolderTrust

namespace GeminiFolderTrust {
namespace {

const QString kFolder = QStringLiteral("TRUST_FOLDER");
const QString kParent = QStringLiteral("TRUST_PARENT");
const QString kNever = QStringLiteral("DO_NOT_TRUST");

// The rules of the file; none when gemini would refuse it.
std::optional<QJsonObject> rules(const std::optional<QByteArray> &file)
{
    // An absent or blank file counts as an empty rule set, not a refusal, so withTrusted can start
    // a new file from it.
    if (!file || file->trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*file, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // One bad entry rejects the whole file. A value that is not a string reads as empty text and
    // so fails here too.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString level = it.value().toString();
        if (level != kFolder && level != kParent && level != kNever)
            return std::nullopt;
    }
    return object;
}

std::optional<bool> folderTrustEnabled(const std::optional<QByteArray> &settings)
{
    if (!settings)
        return std::nullopt;
    // A missing or mistyped step yields an empty object, so the chain ends in none and the caller
    // falls through to the next source.
    const QJsonValue enabled = QJsonDocument::fromJson(*settings)
                                   .object()
                                   .value(QLatin1String("security"))
                                   .toObject()
                                   .value(QLatin1String("folderTrust"))
                                   .toObject()
                                   .value(QLatin1String("enabled"));
    return enabled.isBool() ? std::optional(enabled.toBool()) : std::nullopt;
}

// Within `parent` or the same folder, by path; both absolute and clean.
bool within(const QString &folder, const QString &parent)
{
    // The root needs its own case: adding a slash to it would give "//", which no clean path
    // starts with.
    if (folder == parent || parent == QLatin1String("/"))
        return true;
    // The added slash keeps siblings out: "/a/bc" is not within "/a/b".
    return folder.startsWith(parent + QLatin1Char('/'));
}

} // namespace

bool trusts(const Sources &sources, const QString &folder)
{
    // Tested before the "true" case below, so restricted mode wins over a trusted workspace.
    if (sources.restrictedMode == QLatin1String("true") || sources.trustWorkspace == QLatin1String("false"))
        return false;
    if (sources.trustWorkspace == QLatin1String("true"))
        return true;
    // The system's settings override the user's.
    const bool enabled =
        folderTrustEnabled(sources.systemSettings).value_or(folderTrustEnabled(sources.userSettings).value_or(true));
    if (!enabled)
        return true;
    const auto found = rules(sources.trustedFolders);
    if (!found)
        return false;
    const auto real = [&](const QString &path) {
        return QDir::cleanPath(sources.realPath ? sources.realPath(path) : path);
    };
    const QString location = real(folder);
    qsizetype longest = -1;
    QString level;
    for (auto it = found->constBegin(); it != found->constEnd(); ++it) {
        const QString rule = QDir::cleanPath(it.key());
        if (!QDir::isAbsolutePath(rule))
            continue;
        const QString value = it.value().toString();
        // The parent is taken from the rule as written, before its links are resolved.
        const QString effective = value == kParent ? QFileInfo(rule).path() : rule;
        // Length is that of the key as written, not of the tree it covers. For "/w/app", a
        // TRUST_PARENT on "/w/app/x" (8 characters) beats a DO_NOT_TRUST on "/w/app" (6).
        if (within(location, real(effective)) && it.key().size() > longest) {
            longest = it.key().size();
            level = value;
        }
    }
    return level == kFolder || level == kParent;
}

std::optional<QByteArray> withTrusted(const std::optional<QByteArray> &trustedFolders, const QString &folder)
{
    auto found = rules(trustedFolders);
    if (!found)
        return std::nullopt;
    // Replaces a rule already stored under this key, including a DO_NOT_TRUST.
    found->insert(QDir::cleanPath(folder), kFolder);
    return QJsonDocument(*found).toJson(QJsonDocument::Indented);
}

} // namespace GeminiFolderTrust

} // namespace kavrit
