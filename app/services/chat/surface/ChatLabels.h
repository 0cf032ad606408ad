#pragma once

#include "core/chat/ChatMode.h"

#include <QColor>
#include <QString>

#include <optional>

namespace kavrit {

// A chat mode's localised title and description and its symbol.
struct ModeLabel {
    QString title;
    QString body;
    QString symbol;
    bool operator==(const ModeLabel &) const = default;
};
// Looked up at every call, so a language change shows at the next redraw.
ModeLabel chatModeLabel(ChatMode mode);

// Amber for modes that ask nothing, plan lime for "plan", the primary text colour otherwise.
QColor permissionModeTint(const QString &mode);

// A reasoning effort's title and description; an unknown value is shown as it is.
struct EffortLabel {
    QString title;
    std::optional<QString> body;
    bool operator==(const EffortLabel &) const = default;
};
EffortLabel effortLevelLabel(const QString &level);

// An approval or sandbox mode's title, description and symbol.
struct ApprovalLabel {
    QString title;
    std::optional<QString> body;
    QString symbol;
    bool operator==(const ApprovalLabel &) const = default;
};
ApprovalLabel approvalModeLabel(const QString &mode);

// A notice entry's text; an unknown code is shown unchanged.
QString chatNoticeText(const QString &code);

} // namespace kavrit
