/*
 * Turns the codes of modes, efforts and notices into what the user sees. ChatRules maps a code to
 * text keys, a symbol or a tint class, and L10n supplies the words for the keys. Codes without a
 * text fall back to the code itself.
 */
#include "app/services/chat/surface/ChatLabels.h"

#include "app/base/L10n.h"
#include "core/chatsurface/ChatRules.h"

namespace kavrit {

ModeLabel chatModeLabel(ChatMode mode)
{
    const auto keys = ChatRules::chatModeKeys(mode);
    return {L10n::shared().text(keys.titleKey), L10n::shared().text(keys.bodyKey), keys.symbol};
}

QColor permissionModeTint(const QString &mode)
{
    static const QColor amber = QColor::fromRgbF(1.0f, 0.73f, 0.28f);
    static const QColor lime = QColor::fromRgbF(0.82f, 0.996f, 0.09f);
    static const QColor primary = QColor::fromRgbF(0.94f, 0.945f, 0.96f);
    switch (ChatRules::permissionTint(mode)) {
    case ChatRules::PermissionTint::warning: return amber;
    case ChatRules::PermissionTint::plan: return lime;
    // Leaves the switch for the shared return below, which also covers a value outside the three
    // enumerators.
    case ChatRules::PermissionTint::primary: break;
    }
    return primary;
}

EffortLabel effortLevelLabel(const QString &level)
{
    const auto keys = ChatRules::effortKeys(level);
    if (keys.titleKey.isEmpty())
        return {level, std::nullopt};
    return {L10n::shared().text(keys.titleKey), L10n::shared().text(keys.bodyKey)};
}

ApprovalLabel approvalModeLabel(const QString &mode)
{
    const auto keys = ChatRules::approvalKeys(mode);
    // An empty title key means there is no text for this mode; the symbol is still the one
    // ChatRules gave.
    if (keys.titleKey.isEmpty())
        return {mode, std::nullopt, keys.symbol};
    return {L10n::shared().text(keys.titleKey), L10n::shared().text(keys.bodyKey), keys.symbol};
}

QString chatNoticeText(const QString &code)
{
    const auto notice = ChatRules::noticeText(code);
    if (!notice)
        return code;
    const QString text = L10n::shared().text(notice->key);
    return notice->argument ? L10n::format(text, {*notice->argument}) : text;
}

} // namespace kavrit
