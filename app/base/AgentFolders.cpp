/*
 * Resolves the folders of the agent CLIs from an environment that is read anew on each query. The
 * shared instance follows the login shell's capture: whenKnown defers work until the capture ends,
 * and captureEnded emits changed if the values that place the folders differ from the remembered
 * ones. Instances over a fixed environment skip both.
 */
#include "app/base/AgentFolders.h"

#include "app/base/LoginEnv.h"

#include <QDir>

namespace kavrit {

AgentFolders &AgentFolders::shared()
{
    // Never deleted, so the reference stays valid during shutdown as well.
    static AgentFolders *instance = new AgentFolders([] { return LoginEnv::cliEnvironment(); }, true);
    return *instance;
}

AgentFolders::AgentFolders(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    // The baseline for captureEnded. this-> is needed because the parameter hides the method and
    // has already been moved from.
    m_placing = CliFolders::placing(this->environment());
}

AgentFolders::AgentFolders(Environment environment, bool followsLogin)
    : m_environment(std::move(environment)), m_followsLogin(followsLogin)
{
    m_placing = CliFolders::placing(this->environment());
    if (m_followsLogin)
        connect(&LoginEnv::shared(), &LoginEnv::captureFinished, this, &AgentFolders::captureEnded);
}

QStringList AgentFolders::environment() const
{
    return m_environment ? m_environment() : QStringList();
}

CliFolders::Folders AgentFolders::at(const QString &folder) const
{
    return CliFolders::resolve(environment(), QDir::homePath(), folder);
}

CliFolders::Roots AgentFolders::roots() const
{
    return CliFolders::roots(environment(), QDir::homePath(), m_runFolders ? m_runFolders() : QStringList());
}

void AgentFolders::setRunFolders(std::function<QStringList()> folders)
{
    m_runFolders = std::move(folders);
}

bool AgentFolders::known() const
{
    // Known when the environment is fixed, no capture was started, or the capture has finished.
    return !m_followsLogin || !LoginEnv::isStarted() || LoginEnv::isFinished();
}

void AgentFolders::whenKnown(QObject *context, std::function<void()> done) const
{
    if (!done)
        return;
    if (known()) {
        done();
        return;
    }
    // The capture's own time limit ends it: it then finishes without a result.
    QObject::connect(&LoginEnv::shared(), &LoginEnv::captureFinished, context ? context : &LoginEnv::shared(),
                     std::move(done), Qt::SingleShotConnection);
}

void AgentFolders::captureEnded()
{
    const QStringList placing = CliFolders::placing(environment());
    if (placing == m_placing)
        return;
    m_placing = placing;
    Q_EMIT changed();
}

} // namespace kavrit
