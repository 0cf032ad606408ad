#pragma once

#include "app/platform/AtomicFile.h"
#include "core/chat/AgentSpec.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <vector>

namespace kavrit {

// The user's custom agents, kept in "agents.json" in the data folder in the order they were
// added. A file that does not read is kept aside before anything is written over it.
class CustomAgentStore : public QObject {
    Q_OBJECT
public:
    explicit CustomAgentStore(const QString &filePath, QObject *parent = nullptr);

    const std::vector<AgentSpec> &specs() const { return m_specs; }
    const QString &filePath() const { return m_path; }
    // Set when the file (or some of its entries) did not read; a copy was kept there.
    const QString &fileIssue() const { return m_issue; }

    void add(const AgentSpec &spec);
    void remove(const QUuid &id);
    bool save();

    // The agents.json entries, every key required; entries that do not read are skipped and
    // counted in `skipped`. None when the bytes are not a JSON array.
    static std::optional<std::vector<AgentSpec>> decode(const QByteArray &bytes, int *skipped);
    static QByteArray encode(const std::vector<AgentSpec> &specs);

Q_SIGNALS:
    void specsChanged();
    // How a write of the file ended; after a failure the agents stay as they are in memory.
    void saved(const QString &path, const platform::WriteOutcome &outcome);

private:
    void load();

    QString m_path;
    QString m_issue;
    std::vector<AgentSpec> m_specs;
};

} // namespace kavrit
