#pragma once

#include "core/base/CliFolders.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kavrit::sessions {

// The agents' own settings files, read fresh on every call. A missing, unreadable or invalid
// file counts as absent. `folders` are where the CLIs keep their files, `projectPath` the
// session's folder.
namespace AgentSettingsFiles {

// claude's own settings.json has a top-level "statusLine" key, whatever its value.
bool userHasClaudeStatusLine(const CliFolders::Folders &folders);

// "permissions"."defaultMode" of the project's settings.local.json, then its settings.json,
// then the user's settings.json, as claude takes it: the first file with a mode it knows wins,
// and a project's file never sets "bypassPermissions" (claude passes over it there). An empty
// `projectPath` reads the user's file alone: claude takes nothing of a folder it does not trust.
std::optional<QString> claudeDefaultPermissionMode(const CliFolders::Folders &folders, const QString &projectPath);

// claude's own record that the user accepted its warning about bypass permissions mode, where
// the pinned claude looks before its terminal warns: "skipDangerousModePermissionPrompt" true in
// the user's settings.json (what its "Yes, I accept" writes), or the older
// "bypassPermissionsModeAccepted" true in its state file. claude also takes the first from a
// trusted folder's settings.local.json, which a clone may carry: that is no word of the user's,
// so it never counts here.
bool claudeBypassAccepted(const CliFolders::Folders &folders);

// A top-level string of the same files, same order.
std::optional<QString> claudeSetting(const QString &key, const CliFolders::Folders &folders, const QString &projectPath);

// A top-level key of codex's config.toml. Keys inside tables are not top-level and never
// count; comments are ignored; the value's quotes are removed.
std::optional<QString> codexConfigValue(const QString &key, const CliFolders::Folders &folders);
// The same over the file's text.
std::optional<QString> codexConfigValueInText(const QString &key, const QString &text);

// The stored "resume.auto" value: false only when it is the Boolean false (or its INI text
// "false"); absent or anything else gives true.
bool autoResumeEnabled(const QVariant &stored);

} // namespace AgentSettingsFiles

} // namespace kavrit::sessions
