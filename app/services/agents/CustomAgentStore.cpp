/*
 * Keeps the custom agent list in memory and mirrors it to one JSON file. The constructor loads the
 * file. After that, add() and remove() change m_specs first, then write the whole list through
 * save(), then announce the change. load() and save() share m_issue, which records where an
 * unreadable file went and can block later writes.
 */
#include "app/services/agents/CustomAgentStore.h"

#include "app/base/FeatureUsage.h"
#include "app/base/KeepAside.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace kavrit {
namespace {

Q_LOGGING_CATEGORY(lcAgents, "kavrit.agents.store")

} // namespace

CustomAgentStore::CustomAgentStore(const QString &filePath, QObject *parent) : QObject(parent), m_path(filePath)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    load();
}

// `skipped` is written unconditionally, so it must not be null. An array of three entries with one
// unreadable gives two specs and a count of 1; a top-level object gives no list and a count of 0.
std::optional<std::vector<AgentSpec>> CustomAgentStore::decode(const QByteArray &bytes, int *skipped)
{
    *skipped = 0;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isArray())
        return std::nullopt;
    std::vector<AgentSpec> out;
    for (const QJsonValue &value : document.array()) {
        const auto spec = value.isObject() ? agentSpecFromJson(value.toObject()) : std::nullopt;
        if (spec)
            out.push_back(*spec);
        else
            ++*skipped;
    }
    return out;
}

QByteArray CustomAgentStore::encode(const std::vector<AgentSpec> &specs)
{
    QJsonArray array;
    for (const AgentSpec &spec : specs)
        array.append(toJson(spec));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void CustomAgentStore::load()
{
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    int skipped = 0;
    const auto specs = decode(bytes, &skipped);
    if (specs)
        m_specs = *specs;
    if (specs && skipped == 0)
        return;
    // What did not read stays on disk under another name before any save replaces it.
    const QString keptAs = keepFileAside(m_path, specs.has_value());
    const bool kept = !keptAs.isEmpty();
    // Holding m_path itself here means no copy could be made, and save() tests for exactly that.
    m_issue = kept ? keptAs : m_path;
    qCWarning(lcAgents) << m_path << (specs ? "has entries that do not read" : "does not read") << "- kept as" << keptAs;
}

void CustomAgentStore::add(const AgentSpec &spec)
{
    m_specs.push_back(spec);
    recordFeatureUse(QStringLiteral("custom_agent_add"));
    save();
    // Sent whatever save() returned, because the list in memory has changed either way.
    emit specsChanged();
}

void CustomAgentStore::remove(const QUuid &id)
{
    std::erase_if(m_specs, [&](const AgentSpec &s) { return s.id == id; });
    save();
    emit specsChanged();
}

bool CustomAgentStore::save()
{
    // A file that did not read and could not be kept aside is never written over.
    if (!m_issue.isEmpty() && m_issue == m_path)
        return false;
    const platform::WriteOutcome outcome = platform::writeFileAtomically(m_path, encode(m_specs));
    Q_EMIT saved(m_path, outcome);
    return outcome.ok();
}

} // namespace kavrit
