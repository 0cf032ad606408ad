#pragma once

#include "core/orchestrator/RevozevCommands.h"

#include <QFuture>
#include <QString>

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

} // namespace kavrit
