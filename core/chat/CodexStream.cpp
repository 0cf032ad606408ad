/*
 * Maps the sandbox modes to the CLI's spellings and back; fromRaw compares its input with what
 * toRaw gives for each mode, so a spelling is written in one place.
 */
#include "core/chat/CodexStream.h"

namespace kavrit::CodexStream {

QString toRaw(Sandbox sandbox)
{
    switch (sandbox) {
    case Sandbox::readOnly: return QStringLiteral("read-only");
    case Sandbox::workspace: return QStringLiteral("workspace-write");
    case Sandbox::full: return QStringLiteral("danger-full-access");
    }
    return QStringLiteral("workspace-write");
}

std::optional<Sandbox> fromRaw(const QString &raw)
{
    // A new mode must join this list, or its word reads as unknown and fromConfig falls back to
    // workspace.
    for (Sandbox s : {Sandbox::readOnly, Sandbox::workspace, Sandbox::full})
        if (toRaw(s) == raw)
            return s;
    return std::nullopt;
}

Sandbox fromConfig(const std::optional<QString> &sandboxMode)
{
    return sandboxMode ? fromRaw(*sandboxMode).value_or(Sandbox::workspace) : Sandbox::workspace;
}

} // namespace kavrit::CodexStream
