/*
 * Answers which model ids an agent kind offers. A list stored by setInstalledModels takes
 * precedence over the fixed one from builtInModels, and both directions first pass the
 * isBuiltInAgent check, so other kinds neither store nor return models. Listeners learn of a
 * stored list through modelsChanged and then ask models again.
 */
#include "app/agents/AgentConfigService.h"

#include <QFileInfo>

namespace kavrit {
namespace {

// What each CLI offers until its own model list has been read.
QStringList builtInModels(SessionKind kind)
{
    switch (kind) {
    case SessionKind::claude:
        return {QStringLiteral("default"), QStringLiteral("opus"), QStringLiteral("sonnet"), QStringLiteral("haiku")};
    case SessionKind::codex:
        return {QStringLiteral("gpt-5-codex"), QStringLiteral("gpt-5")};
    case SessionKind::gemini:
        return {QStringLiteral("gemini-2.5-pro"), QStringLiteral("gemini-2.5-flash")};
    case SessionKind::shell:
    case SessionKind::service:
    case SessionKind::custom:
        // Kinds that run no known agent CLI fall through to the empty list.
        break;
    }
    return {};
}

} // namespace

AgentConfigService::AgentConfigService(QObject *parent) : QObject(parent) {}

QStringList AgentConfigService::models(SessionKind kind) const
{
    if (!SessionKinds::isBuiltInAgent(kind))
        return {};
    const auto found = m_models.constFind(SessionKinds::toRaw(kind));
    // A stored list wins even when it is empty: after setInstalledModels(codex, {}) this returns
    // no models, not the two built-in ones.
    return found != m_models.cend() ? found.value() : builtInModels(kind);
}

void AgentConfigService::setInstalledModels(SessionKind kind, const QStringList &models)
{
    if (!SessionKinds::isBuiltInAgent(kind))
        return;
    // Replaces the earlier list whole; the signal follows even when the new list equals the old
    // one.
    m_models.insert(SessionKinds::toRaw(kind), models);
    emit modelsChanged();
}

void AgentConfigService::refreshInstalledModels(const QMap<QString, QString> &binaryPaths)
{
    for (auto it = binaryPaths.cbegin(); it != binaryPaths.cend(); ++it) {
        if (it.key() != QLatin1String("claude") && it.key() != QLatin1String("gemini"))
            continue;
        const QFileInfo info(QFileInfo(it.value()).canonicalFilePath());
        const Fingerprint print{info.filePath(), info.exists() ? info.size() : -1, info.lastModified()};
        if (m_fingerprints.value(it.key()) == print)
            continue;
        m_fingerprints.insert(it.key(), print);
        // The built-in model list stands; the fingerprint only notes the change.
    }
}

} // namespace kavrit
