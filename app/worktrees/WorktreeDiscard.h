#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace kavrit {

// Removes an isolated workspace: the linked worktree folder (forced, its changes go) and its
// branch. Runs git off the GUI thread; `done` runs on the GUI thread while `context` lives.
namespace WorktreeDiscard {

void discard(const QString &repositoryPath, const QString &worktreePath, const QString &branch,
             QObject *context, std::function<void(bool removed)> done);

} // namespace WorktreeDiscard
} // namespace kavrit
