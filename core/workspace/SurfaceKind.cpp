/*
 * Gives each kind of surface the text it is saved under, turns that text back into a kind, and
 * tells which kinds a pane may hold. Reading walks all() and compares with toRaw, so both
 * directions share one set of names.
 */
#include "core/workspace/SurfaceKind.h"

namespace kavrit::SurfaceKinds {

const std::array<SurfaceKind, 8> &all()
{
    static const std::array<SurfaceKind, 8> kinds{
        SurfaceKind::terminal, SurfaceKind::chat,    SurfaceKind::browser,     SurfaceKind::diff,
        SurfaceKind::file,     SurfaceKind::revozev, SurfaceKind::revozevTask, SurfaceKind::plan};
    return kinds;
}

QString toRaw(SurfaceKind kind)
{
    // There is no default case, so a compiler can warn when a new kind has no name here.
    switch (kind) {
    case SurfaceKind::terminal: return QStringLiteral("terminal");
    case SurfaceKind::chat: return QStringLiteral("chat");
    case SurfaceKind::browser: return QStringLiteral("browser");
    case SurfaceKind::diff: return QStringLiteral("diff");
    case SurfaceKind::file: return QStringLiteral("file");
    case SurfaceKind::revozev: return QStringLiteral("revozev");
    case SurfaceKind::revozevTask: return QStringLiteral("revozevTask");
    case SurfaceKind::plan: return QStringLiteral("plan");
    }
    return {};
}

std::optional<SurfaceKind> fromRaw(const QString &raw)
{
    // A kind left out of all() could be written but would not be read back.
    for (SurfaceKind kind : all()) {
        if (toRaw(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

bool isPaneEmbeddable(SurfaceKind kind)
{
    return kind == SurfaceKind::chat || kind == SurfaceKind::browser || kind == SurfaceKind::plan;
}

} // namespace kavrit::SurfaceKinds
