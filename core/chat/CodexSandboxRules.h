#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What holds a Codex chat to its sandbox, and what nothing of its protocol can: codex adds a
// trusted folder's own writable roots (".codex/config.toml") to "workspace-write", and runs a
// command that a rule (".codex/rules/*.rules" of the folder, or the user's own) allows outside
// any sandbox without asking (seen with the pinned codex and 0.154.0).
namespace kavrit::CodexSandboxRules {

// The "writable_roots" of config.toml's [sandbox_workspace_write] table, or of its dotted key
// at the top; none when it has none. Strings only, on one line or several.
QStringList writableRoots(const QString &config);

// A thread's configuration override that keeps the writable roots to these (the user's own):
// it outranks every config file, a folder's included.
QJsonObject pinnedRoots(const QStringList &roots);

} // namespace kavrit::CodexSandboxRules
