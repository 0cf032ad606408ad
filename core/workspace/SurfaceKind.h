#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kavrit {

// What a surface (tab) shows. Raw values are the case names.
enum class SurfaceKind { terminal, chat, browser, diff, file, revozev, revozevTask, plan };

namespace SurfaceKinds {
const std::array<SurfaceKind, 8> &all();                // declaration order
QString toRaw(SurfaceKind kind);
std::optional<SurfaceKind> fromRaw(const QString &raw);  // exact, case-sensitive
// Chat, browser and plan surfaces may also be shown inside a leaf of another surface's panes.
bool isPaneEmbeddable(SurfaceKind kind);
} // namespace SurfaceKinds

} // namespace kavrit
