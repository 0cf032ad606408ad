#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kavrit {

// What the CLIs' own settings files say about where a worker may act unasked, read as the
// pinned CLIs read them: the user's own, to be kept when Kavrit's arguments replace a setting,
// and a folder's, to be named where no argument takes it back.

namespace CodexSettings {

// The base table's settings of a codex config.toml that a worker's pinned sandbox keeps, as
// TOML values ready for an override: its workspace-write sandbox's `network_access` ("true" or
// "false") and the `approvals_reviewer` of its requests to leave the sandbox (a quoted name).
// What is absent or not one of those is none. A profile's own values are not read.
struct Sandbox {
    std::optional<QString> networkAccess;
    std::optional<QString> approvalsReviewer;

    bool operator==(const Sandbox &) const = default;
};
Sandbox sandbox(const QString &config);

} // namespace CodexSettings

namespace GeminiSettings {

// A settings file as gemini reads it: JSON with comments. Comments go, strings stay whole.
QByteArray withoutComments(const QByteArray &settings);

// The policy paths of the settings files given (gemini's system defaults, the user's, the
// system's), each list the union of theirs as gemini merges them, with "~" and `$NAME` /
// `${NAME}` resolved as gemini resolves them (`variable` gives a variable's value).
struct PolicyPaths {
    QStringList admin;    // adminPolicyPaths
    QStringList policies; // policyPaths

    bool operator==(const PolicyPaths &) const = default;
};
PolicyPaths policyPaths(const QList<std::optional<QByteArray>> &files, const QString &home,
                        const std::function<QString(const QString &)> &variable);

// The folders a folder's settings add to gemini's workspace (`context.includeDirectories`),
// as written: its file tools then edit there too, unasked in auto_edit.
QStringList includeDirectories(const QByteArray &settings);

} // namespace GeminiSettings

} // namespace kavrit
