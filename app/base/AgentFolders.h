#pragma once

#include "core/base/CliFolders.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace kavrit {

// The one place that answers where each agent CLI keeps its files (transcripts, settings,
// sign-in, state), from the environment the CLIs get: the login shell's, captured in the
// background (`LoginEnv::cliEnvironment`). No reader builds a CLI's folder by hand. GUI thread.
//
// A relative CLAUDE_CONFIG_DIR, CODEX_HOME or GEMINI_CLI_HOME is taken from the folder the CLI
// starts in, as the CLIs take it: a reader that knows that folder (a session's transcripts,
// a folder's trust) asks `at(folder)`; a reader of everything the CLIs keep (history, cost,
// shipped) walks `roots()`, the folders of every project the CLIs run in and of the home, since
// each of them then holds its own conversations.
class AgentFolders : public QObject {
    Q_OBJECT
public:
    using Environment = std::function<QStringList()>;

    // Over the environment the CLIs get now: the program's own until the login shell's is
    // captured; it is known once the capture ended, or failed for good.
    static AgentFolders &shared();
    // Over a fixed environment, known at once.
    explicit AgentFolders(Environment environment, QObject *parent = nullptr);

    // The environment the answers are read from.
    QStringList environment() const;
    // The folders of a CLI started in `folder` (empty: the home folder).
    CliFolders::Folders at(const QString &folder = {}) const;
    // Every folder a reader of all the CLIs' files walks.
    CliFolders::Roots roots() const;
    // The folders the CLIs are started in (the projects'), for a relative value.
    void setRunFolders(std::function<QStringList()> folders);

    // Whether the environment the CLIs get is known: no capture is running for the first time.
    bool known() const;
    // `done` runs once it is known (at once when it is), on the GUI thread, with `context`.
    void whenKnown(QObject *context, std::function<void()> done) const;

Q_SIGNALS:
    // The folders moved (the capture ended or ran again with other values): what was read
    // from the old ones is read again.
    void changed();

private:
    AgentFolders(Environment environment, bool followsLogin);
    void captureEnded();

    Environment m_environment;
    bool m_followsLogin = false;
    std::function<QStringList()> m_runFolders;
    QStringList m_placing;   // what the last answers were placed by
};

} // namespace kavrit
