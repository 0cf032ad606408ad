#pragma once

#include "app/base/L10n.h"
#include "app/base/NoticeBoard.h"
#include "app/services/notifications/Notifier.h"
#include "app/services/orchestrator/RevozevService.h"
#include "app/services/usage/QuotaService.h"
#include "core/orchestrator/RevozevPrompts.h"
#include "tests/support/GitRepo.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolStates.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>

namespace kavrit::test {

// A service over files in a temporary home, whose agent CLIs are scripted fakes: each turn of
// a CLI writes its arguments and prompt to "<cli>/args-N" and "<cli>/prompt-N" and prints
// "<cli>/out-N" with the exit status in "<cli>/status-N"; "<cli>/block-N" makes turn N wait
// until it is stopped (its pid in "<cli>/pid-N"), as "<cli>/block-replans" makes every re-plan
// turn wait, "<cli>/write-N" is copied into the working folder as "contract.h" and
// "<cli>/run-N" is run there as a shell script.
class RevozevServiceTest : public TempHomeTest {
protected:
    void SetUp() override
    {
        QDir().mkpath(bin());
        for (const char *cli : {"claude", "codex", "gemini"})
            fake(QString::fromLatin1(cli));
    }

    QString bin() const { return env.path(QStringLiteral("fake-bin")); }
    QString turns(const QString &cli) const { return env.path(QStringLiteral("turns/") + cli); }

    void fake(const QString &cli)
    {
        QDir().mkpath(turns(cli));
        const QString path = bin() + QLatin1Char('/') + cli;
        writeFile(path, "#!/bin/sh\n"
                        "d=\"$FAKE_TURNS/$(basename \"$0\")\"\n"
                        // Workers start side by side: the turn number is taken under a lock.
                        "exec 9>\"$d/lock\"; flock 9\n"
                        "n=$(($(cat \"$d/count\" 2>/dev/null || echo 0) + 1)); echo \"$n\" > \"$d/count\"\n"
                        "flock -u 9; exec 9>&-\n"
                        "printf '%s\\n' \"$@\" > \"$d/args-$n\"\n"
                        "cat > \"$d/prompt-$n\"\n"
                        "if [ -f \"$d/block-$n\" ]; then echo $$ > \"$d/pid-$n\"; exec sleep 60; fi\n"
                        "if [ -f \"$d/block-replans\" ] && grep -q 'Replan it' \"$d/prompt-$n\"; then\n"
                        "  echo $$ > \"$d/pid-$n\"; exec sleep 60; fi\n"
                        "if [ -f \"$d/write-$n\" ]; then cp \"$d/write-$n\" contract.h; fi\n"
                        "if [ -f \"$d/run-$n\" ]; then sh \"$d/run-$n\" >&2; fi\n"
                        "if [ -f \"$d/out-$n\" ]; then cat \"$d/out-$n\"; fi\n"
                        "exit $(cat \"$d/status-$n\" 2>/dev/null || echo 0)\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Turn n of the CLI answers `text` in claude's or codex's output lines.
    void answer(const QString &cli, int n, const QString &text, int status = 0, bool success = true)
    {
        QByteArray out;
        const auto line = [&](const QJsonObject &object) {
            out += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        };
        if (cli == QLatin1String("codex")) {
            line({{"type", "thread.started"}, {"thread_id", QStringLiteral("thread-%1").arg(n)}});
            line({{"type", "item.completed"}, {"item", QJsonObject{{"type", "agent_message"}, {"text", text}}}});
            line({{"type", success ? "turn.completed" : "turn.failed"}});
        } else {
            line({{"type", "system"}, {"subtype", "init"}, {"session_id", QStringLiteral("session-%1").arg(n)}});
            line({{"type", "result"}, {"subtype", "success"}, {"is_error", !success}, {"result", text}});
        }
        writeFile(turns(cli) + QStringLiteral("/out-%1").arg(n), out);
        if (status != 0)
            writeFile(turns(cli) + QStringLiteral("/status-%1").arg(n), QByteArray::number(status));
    }
    // Recon, design and the plan in prose from turn `from` on.
    void answerPhases(const QString &cli, int from = 1)
    {
        answer(cli, from, QStringLiteral("recon notes"));
        answer(cli, from + 1, QStringLiteral("decisions"));
        answer(cli, from + 2, QStringLiteral("the plan in prose"));
    }
    void blockTurn(const QString &cli, int n) { writeFile(turns(cli) + QStringLiteral("/block-%1").arg(n), ""); }
    // The pids of the turns made to wait.
    QList<qint64> blockedPids(const QString &cli) const
    {
        QList<qint64> pids;
        for (const QString &name : QDir(turns(cli)).entryList({QStringLiteral("pid-*")}, QDir::Files))
            pids.append(readFile(turns(cli) + u'/' + name).trimmed().toLongLong());
        return pids;
    }
    int turnCount(const QString &cli) const
    {
        return readFile(turns(cli) + QStringLiteral("/count")).trimmed().toInt();
    }
    QString prompt(const QString &cli, int n) const
    {
        return QString::fromUtf8(readFile(turns(cli) + QStringLiteral("/prompt-%1").arg(n)));
    }
    QStringList arguments(const QString &cli, int n) const
    {
        return QString::fromUtf8(readFile(turns(cli) + QStringLiteral("/args-%1").arg(n))).split(u'\n', Qt::SkipEmptyParts);
    }

    // The service, with the CLIs `installed` ready and the fakes first on the PATH.
    RevozevService &service(const QStringList &installed = {QStringLiteral("claude")})
    {
        m_installed = installed;
        RevozevService::Collaborators with;
        with.tools = [this] {
            AgentToolStates tools = readyTools(m_installed);
            for (auto it = m_versions.cbegin(); it != m_versions.cend(); ++it)
                tools.states.insert(it.key(), ToolState::installed(it.value()));
            return tools;
        };
        with.versionRead = versionRead;
        with.notices = &notices;
        with.quota = quota;
        with.notifier = notifier;
        with.prices = prices;
        with.claudeTrusts = claudeTrusts;
        with.cliTrusts = cliTrusts;
        with.trustFolder = trustFolder;
        const QString fakes = bin();
        const QString turnsRoot = env.path(QStringLiteral("turns"));
        with.environment = [fakes, turnsRoot] {
            QMap<QString, QString> vars;
            const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
            for (const QString &key : own.keys())
                vars.insert(key, own.value(key));
            vars.insert(QStringLiteral("PATH"), fakes + QLatin1Char(':') + own.value(QStringLiteral("PATH")));
            vars.insert(QStringLiteral("FAKE_TURNS"), turnsRoot);
            return vars;
        };
        m_service = std::make_unique<RevozevService>(std::move(with));
        return *m_service;
    }

    void setConfig(const std::function<void(RevozevConfig &)> &change)
    {
        RevozevConfig config = m_service->config();
        change(config);
        m_service->setConfig(config);
    }

    // For tests of starting and resuming runs: a run that runs launches none of its blocks.
    void holdLaunches()
    {
        setConfig([](RevozevConfig &config) { config.maxConcurrent = 0; });
    }

    static bool finished(const QFuture<void> &future)
    {
        return waitUntil([&] { return future.isFinished(); });
    }

    Project project(const GitRepo &repo) const
    {
        Project p;
        p.id = QUuid::fromString(QStringLiteral("{0f0e0d0c-0b0a-4900-8800-000000000001}"));
        p.name = QStringLiteral("repo");
        p.path = repo.path();
        return p;
    }

    // The runs file once the saves asked for so far are written.
    QJsonObject runsOnDisk() const
    {
        if (m_service)
            m_service->runsWritten().waitForFinished();
        return QJsonDocument::fromJson(readFile(env.dataDir() + QStringLiteral("/revozev-runs.json"))).object();
    }

    // The run's blocks as the runs file holds them.
    QList<RevozevBlockState> blocksOnDisk() const
    {
        QList<RevozevBlockState> blocks;
        const QJsonObject stored = runsOnDisk().value(runID.toString(QUuid::WithoutBraces).toUpper()).toObject();
        for (const QJsonValue &block : stored.value(QStringLiteral("blocks")).toArray())
            if (const auto state = revozevBlockStateFromJson(block.toObject()))
                blocks.append(*state);
        return blocks;
    }

    NoticeBoard notices;
    QuotaService *quota = nullptr; // set before service() to read quota windows
    Notifier *notifier = nullptr;  // set before service() to see its notifications
    std::function<PriceTable()> prices;                       // set before service() to cost transcripts
    std::function<QFuture<bool>(const QString &)> claudeTrusts; // set before service(); unset: trusts nothing
    // Set before service(): whether each CLI trusts a folder (by default every one does, so
    // a run asks nothing), and where a yes goes.
    std::function<QFuture<bool>(const QString &, const QString &)> cliTrusts = [](const QString &, const QString &) {
        return QtFuture::makeReadyFuture(true);
    };
    std::function<std::optional<QString>(const QString &, const QString &)> trustFolder;
    std::unique_ptr<RevozevService> m_service;
    QStringList m_installed;
    // The --version lines the probe read, by CLI, where a test gives one (none: it read none).
    QHash<QString, std::optional<QString>> m_versions;
    // Set before service(): when the probe has read a CLI's version; unset: at once.
    std::function<QFuture<void>(const QString &)> versionRead;
    const QUuid runID = QUuid::createUuid();
};

// A message of the tables with its one argument.
inline QString text(const char *key, const QString &argument)
{
    QString t = L(key);
    t.replace(QStringLiteral("%@"), argument);
    return t;
}

inline QString planText(const RevozevPlan &plan)
{
    return QStringLiteral("Here is the plan:\n") + RevozevPrompts::planJSON(plan);
}

} // namespace kavrit::test
