#pragma once

#include "core/orchestrator/RevozevCommands.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavrit {

// What the orchestrator knows of a project folder: its build, test and dev commands and the
// digest of the repository that the prompts embed.
RevozevProjectProbe probeRevozevProject(const QString &folder);
// Reads only which files exist and "package.json". Any thread.
RevozevCommands detectRevozevCommands(const QString &folder);
QString withNodeInstall(const QString &command, const QString &folder);
// Runs git ls-files and git log in the repository (30 s each) and reads its convention
// files off the GUI thread; never fails, missing pieces are left out.
QFuture<QString> revozevProjectContext(const QString &repository, const QString &lessons);

// A file of the folder's own that lets a worker act without asking whatever Careful says, and
// that no argument of Kavrit's takes back: codex's rules in ".codex/rules" (commands run
// outside its sandbox), gemini's settings adding folders to its workspace (edits there).
struct UnaskedCommands {
    QString cli;
    QString file;         // relative to the folder
    QStringList commands; // codex: the prefixes it lets run
    // codex: a file the reader cannot read whole (`CodexRules::Reading::unread`), or read at
    // all: it may let any command run.
    bool unread = false;
    QStringList folders; // gemini: the folders its file tools then edit unasked
    bool operator==(const UnaskedCommands &) const = default;
};
// The folder's files of such rules, in name order; read off the GUI thread. With `revision`, as
// that commit of the folder's repository holds them (what a worktree made from it holds), else
// as the folder holds them now.
QFuture<QList<UnaskedCommands>> unaskedCommands(const QString &folder,
                                                const std::optional<QString> &revision = std::nullopt);
// The words that stand for one such file in what the user let a run's workers do.
QString unaskedKey(const UnaskedCommands &file);

} // namespace kavrit
