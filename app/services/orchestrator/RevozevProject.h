#pragma once

#include "core/orchestrator/RevozevCommands.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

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

// A file of the folder's own that lets a worker's commands run without asking whatever
// Careful says, and that no argument of Kavrit's takes back: codex's rules in ".codex/rules".
struct UnaskedCommands {
    QString cli;
    QString file;         // relative to the folder
    QStringList commands; // the prefixes it lets run
    bool operator==(const UnaskedCommands &) const = default;
};
// The folder's files of such rules, in name order; read off the GUI thread.
QFuture<QList<UnaskedCommands>> unaskedCommands(const QString &folder);

} // namespace kavrit
