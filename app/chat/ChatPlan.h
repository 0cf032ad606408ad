#pragma once

#include <QString>

namespace kavrit {

// A plan an agent proposed in a chat, before it changes anything.
struct ChatPlan {
    QString title;
    QString summary;
    QString markdown;

    bool operator==(const ChatPlan &) const = default;
};

} // namespace kavrit
