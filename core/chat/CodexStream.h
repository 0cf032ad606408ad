#pragma once

#include <QString>

#include <optional>

namespace kavrit::CodexStream {

// The sandbox a Codex agent runs under, by the CLI's own words for it.
enum class Sandbox { readOnly, workspace, full };

QString toRaw(Sandbox sandbox);
// Exactly "read-only", "workspace-write" or "danger-full-access".
std::optional<Sandbox> fromRaw(const QString &raw);
// The configured "sandbox_mode", or workspace when it is absent or unknown.
Sandbox fromConfig(const std::optional<QString> &sandboxMode);

} // namespace kavrit::CodexStream
