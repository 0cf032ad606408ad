#pragma once

#include <QString>

#include <optional>

namespace kavrit {

// The pages and sheets shown over the workspace. Several may be open at once.
enum class OverlayPage : quint8 {
    launcher,
    palette,
    welcome,
    discover,
    config,
    settings,
    quota,
    servers,
    mcp,
    shipped,
    history,
    cost,
    quitConfirmation,
};

namespace OverlayPages {
// The feature use counted each time the page is opened; none for the quit confirmation.
std::optional<QString> featureKey(OverlayPage page);
// The full-window pages a project's selection closes (not the launcher, the palette, the
// tour or the quit confirmation).
bool isOverlay(OverlayPage page);
} // namespace OverlayPages

// Which pages are open.
class OverlaySet {
public:
    bool contains(OverlayPage page) const { return (m_bits & bit(page)) != 0; }
    OverlaySet with(OverlayPage page, bool shown) const;
    // Without the full-window pages.
    OverlaySet withoutOverlays() const;
    bool anyOverlay() const { return withoutOverlays() != *this; }

    bool operator==(const OverlaySet &) const = default;

private:
    static quint32 bit(OverlayPage page) { return quint32(1) << quint32(page); }
    quint32 m_bits = 0;
};

} // namespace kavrit
