/*
 * Answers a board's queries from containers that a test fills, and turns its requests to open,
 * start, activate or close something into lines of text kept in call order. The two sides are not
 * linked: a recorded close or service start changes no later answer, so a test sets the new state
 * itself. Arguments left unnamed are dropped and cannot be checked through the recorded lines.
 */
#pragma once

#include "app/views/orchestrator/board/RevozevBoardHost.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

namespace kavrit::test {

// A workspace that records what the board asks of it.
class FakeBoardHost final : public RevozevBoardHost {
public:
    std::optional<SessionStatus> sessionStatus(const QUuid &id) const override
    {
        // The key is checked first because value() gives a default-made status for an absent one,
        // which would read as a real answer.
        return statuses.contains(id) ? std::optional(statuses.value(id)) : std::nullopt;
    }
    std::optional<QString> leftTask(const QUuid &id) const override
    {
        return leftTasks.contains(id) ? std::optional(leftTasks.value(id)) : std::nullopt;
    }
    void openRevozevTask(const QString &blockID, const QString &, const QUuid &runID, const Project &) override
    {
        // The run comes first in the line, though the block is the first parameter: block "api"
        // gives "task <run id> api".
        calls << QStringLiteral("task %1 %2").arg(runID.toString(QUuid::WithoutBraces), blockID);
    }
    void showSession(const Project &, const QUuid &sessionID, const QString &title) override
    {
        calls << QStringLiteral("session %1 as %2").arg(sessionID.toString(QUuid::WithoutBraces), title);
    }
    void startShell(const Project &, const QString &title, const QString &folder) override
    {
        calls << QStringLiteral("shell %1 in %2").arg(title, folder);
    }
    void openCheckoutDiff(const Project &, const QString &, const QString &checkout, const QString &ref) override
    {
        calls << QStringLiteral("diff %1 against %2").arg(checkout, ref);
    }
    std::optional<QString> serverFor(const QString &folder) const override
    {
        return servers.contains(folder) ? std::optional(servers.value(folder)) : std::nullopt;
    }
    void startService(const Project &, const QUuid &, const QString &folder, const QString &command, const QString &) override
    {
        calls << QStringLiteral("service %1 in %2").arg(command, folder);
    }
    void openBrowser(const Project &, const QUuid &, const std::optional<QString> &url) override
    {
        // No URL is recorded as "browser -", while an empty URL leaves nothing after the space, so
        // the two stay distinct.
        calls << QStringLiteral("browser %1").arg(url.value_or(QStringLiteral("-")));
    }
    void activateSurface(const Project &, const QUuid &id) override
    {
        calls << QStringLiteral("activate %1").arg(id.toString(QUuid::WithoutBraces));
    }
    void closeSurface(const Project &, const QUuid &id) override
    {
        calls << QStringLiteral("close %1").arg(id.toString(QUuid::WithoutBraces));
    }
    // A plain empty widget owned by its parent; with a null parent the caller must delete it.
    QWidget *createPaneTree(const Project &, const QUuid &, QWidget *parent) override { return new QWidget(parent); }
    // Records nothing and leaves withRoom as it was, so hasRoom changes only when the test edits
    // that list.
    void giveRoom(QWidget *, const QList<QUuid> &) override {}
    bool hasRoom(QWidget *, const QUuid &id) const override { return withRoom.contains(id); }
    bool showsAlone(QWidget *) const override { return false; }

    QHash<QUuid, SessionStatus> statuses;
    QHash<QUuid, QString> leftTasks;
    QHash<QString, QString> servers;
    QList<QUuid> withRoom;
    QStringList calls;
};

} // namespace kavrit::test
