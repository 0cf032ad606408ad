#pragma once

#include "app/services/servers/RemoteServer.h"

#include <QRandomGenerator>

#include <vector>

namespace kavrit::test {

// A token store without a Secret Service behind it: nothing stored, every write taken.
class RunOnlyTokens final : public RemoteTokenStore {
public:
    void read(std::function<void(std::optional<QString>, bool)> done) override { done(std::nullopt, true); }
    void write(const QString &, std::function<void(bool)> done) override { done(true); }
};

inline RemoteSession remoteSession(const char *id, const char *title, const char *project, RemoteSession::Status status)
{
    RemoteSession s;
    s.id = QString::fromLatin1(id);
    s.title = QString::fromLatin1(title);
    s.project = QString::fromLatin1(project);
    s.projectID = QString::fromLatin1(project).toUpper();
    s.kind = RemoteSession::Kind::claude;
    s.status = status;
    s.model = QStringLiteral("opus");
    s.models = {"opus", "sonnet"};
    s.permissionModes = {"default", "acceptEdits", "plan"};
    s.permissionMode = QStringLiteral("default");
    s.contextPercent = 81;
    s.lastActivity = QDateTime::currentDateTimeUtc().addSecs(-90);
    return s;
}

// The workspace a phone's page sees in the tests: "Write the release notes" working in
// "docs", "Fix the login form" in "web" waiting on "Bash: npm test", a 77 % limit. The real
// server asks it through its three functions; each command is recorded, taken, and moves
// the revision on.
class RemoteWorkspace {
public:
    explicit RemoteWorkspace(RemoteServer &server) : m_server(server)
    {
        RemoteSession waiting = remoteSession("S1", "Fix the login form", "web", RemoteSession::Status::waiting);
        waiting.needsAttention = true;
        waiting.question = QStringLiteral("Bash: npm test");
        snapshot.sessions = {remoteSession("S2", "Write the release notes", "docs", RemoteSession::Status::working),
                             waiting};
        snapshot.quotas = {{"claude.session", "Session (5 h)", 77, QDateTime::currentDateTimeUtc().addSecs(3600)}};
        server.snapshotProvider = [this] { return snapshot; };
        server.feedProvider = [this](const QString &id, bool) -> std::optional<RemoteFeed> {
            return RemoteFeed{id, snapshot.revision,
                              {{"1", RemoteFeedEntry::Role::user, "Run the tests", {}, {}, {}},
                               {"2", RemoteFeedEntry::Role::tool, "", QStringLiteral("Bash"), QStringLiteral("npm test"), {}}},
                              {}};
        };
        server.commandHandler = [this](const RemoteCommand &command) {
            commands.push_back(command);
            if (onCommand)
                onCommand(command);
            ++snapshot.revision;
            m_server.publishSnapshot();
            return RemoteCommandOutcome::done;
        };
    }

    // A base port of its own, so that parallel tests do not meet on the default one.
    static quint16 randomBasePort() { return static_cast<quint16>(20000 + QRandomGenerator::global()->bounded(30000)); }

    RemoteSnapshot snapshot{1, QDateTime::currentDateTimeUtc(), {}, {}};
    std::vector<RemoteCommand> commands;
    std::function<void(const RemoteCommand &)> onCommand;

private:
    RemoteServer &m_server;
};

} // namespace kavrit::test
