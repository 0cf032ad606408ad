#pragma once

#include "core/chat/AgentSpec.h"
#include "core/shell/SessionModels.h"

#include <QString>

#include <optional>

namespace kavrit {

// One choice of the chat surface's model picker.
struct ChatModelChoice {
    QString id;
    SessionKind kind = SessionKind::claude;
    std::optional<QString> model;
    std::optional<AgentSpec> spec;

    bool operator==(const ChatModelChoice &) const = default;

    // The preset's name, else the model's display name, else the kind's.
    QString label() const;
};

} // namespace kavrit
