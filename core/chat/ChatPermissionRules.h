#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The rules a Claude chat gives claude so that its permission mode holds as its chip says,
// whatever the folder's own settings pre-approve. claude takes an ask rule over every allow
// rule, a hook's "allow" and every mode, bypass included (seen with the pinned claude and
// 2.1.332), so the rules follow the chat's mode and are given again at each change of it.
namespace kavrit::ChatPermissionRules {

// The "permissions"."allow" strings of a claude settings file; none for a file that is not a
// JSON object.
QStringList allowRules(const QByteArray &settings);

// The tool a rule names: "Bash" of "Bash(npm test:*)".
QString toolOf(const QString &rule);

// The allow rules claude reads: the user's own settings file, and the folder's settings files
// (".claude/settings.json", ".claude/settings.local.json" beside it) when claude takes them.
struct Sources {
    QStringList user;
    QStringList folder;
};

// What claude is told to ask in `mode`. Manual ("default", "manual") and Plan ask each command
// and each edit, Semi-auto ("acceptEdits") each command; a tool the user's own rules
// pre-approve some calls of is asked only where the folder pre-approves it, so the user's rules
// hold. Whatever else the folder alone pre-approves is asked too. Bypass asks nothing.
QStringList askRules(const QString &mode, const Sources &sources);

// The user's own rules that still let calls through unasked in `mode`, as the chip says them:
// none in bypass, where nothing asks, and no edit rule in Semi-auto, where every edit goes.
QStringList userPreApprovals(const QString &mode, const Sources &sources);

// The settings object claude takes the ask rules in: {"permissions":{"ask":[...]}}; an empty
// list clears the rules given before.
QJsonObject settings(const QStringList &ask);

} // namespace kavrit::ChatPermissionRules
