#pragma once

#include <QString>

#include <optional>

namespace kavrit::GitHead {

// The branch a project folder has checked out, read from the files alone (no git process):
// ".git" as a folder, or a ".git" file "gitdir: <path>" (relative to the project folder unless
// absolute) as in a linked worktree; then HEAD: "ref: refs/heads/<name>" gives the name, a
// detached head its first 7 characters. None without a repository or on any read error.
std::optional<QString> readGitHeadBranch(const QString &projectPath);

} // namespace kavrit::GitHead
